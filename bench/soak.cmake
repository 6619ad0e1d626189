# The demo's soak test, 30 seconds of it: no exception, flat memory; the frame
# time bound is held by the ten-minute run of bench/soak.py alone. Release
# build only: the sanitizer's quarantine grows memory by design.
if(NOT VELKO_ENGINES_ONLY AND NOT VELKO_SANITIZE)
  add_test(NAME demo.soak
           COMMAND $<TARGET_FILE:velko> ${CMAKE_CURRENT_SOURCE_DIR}/soak.py --seconds 30 --warmup 10 --no-time-bound)
  set_tests_properties(demo.soak PROPERTIES LABELS py TIMEOUT 120
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endif()

# The demo's soak test, 30 seconds of it (bench/soak.py runs ten minutes alone).
if(NOT VELKO_ENGINES_ONLY)
  add_test(NAME demo.soak
           COMMAND $<TARGET_FILE:velko> ${CMAKE_CURRENT_SOURCE_DIR}/soak.py --seconds 30 --warmup 10)
  set_tests_properties(demo.soak PROPERTIES LABELS py TIMEOUT 120
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endif()

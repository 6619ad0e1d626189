# The main demo: opens the window and runs frames until it is closed.
import surfer

surfer.init()
surfer.frame_rate(60)
while surfer.tick():
    pass

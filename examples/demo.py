# The main demo: opens the window and runs frames until it is closed.
import surfer

surfer.init()
while surfer.tick():
    pass

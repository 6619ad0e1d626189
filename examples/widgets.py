"""A gallery of the eleven widgets, wired to each other: the tall slider dims
the LEDs, the knob and the selector report their values, the colour picker
paints a swatch, the checkbox hides the LEDs, the radio and the dropdown pick
a text, the button counts presses, and the tabs hold a scrolled list with its
scrollbar.

./run examples/widgets.py shows it in a window; with --frames N it runs N
frames and exits (handy headless, with SDL_VIDEODRIVER=dummy); --shot PATH
then writes the last frame as a PNG.
"""
import surfer

from scene import run_frames

W, H = 640, 400
INK, DIM, ACCENT = 0xF79F, 0x94F5, surfer.rgb(255, 200, 80)
PANEL = surfer.rgb(24, 32, 44)


def caption(parent, text, x, y, colour=DIM):
    parent.add(surfer.label(text, x, y, colour, "ui12"))


def build(screen):
    status = surfer.label("Touch a widget", 16, H - 22, ACCENT, "ui12")
    status.set_wrap(W - 32)

    def report(text):
        status.set_text(text)

    screen.add(surfer.label("Widgets", 16, 8, INK, "ui16"))

    # Sliders and LEDs.
    level = surfer.slider(16, 40)
    level.value = 1.0

    def dim_leds(v):
        for i, led in enumerate(led_widgets):
            led.value = v * (i + 1) / 6
        report("LED level %.2f" % v)

    led_widgets = []
    leds = surfer.group(130, 176)
    for i in range(6):
        led = surfer.led(i * 24, 0, surfer.rgb(255, 60 + 30 * i, 40))
        led.value = (i + 1) / 6
        leds.add(led)
        led_widgets.append(led)
    level.callback = dim_leds
    screen.add(level)
    thin = surfer.slider(80, 40, 24, 200)
    thin.value = 0.3
    thin.callback = lambda v: report("Thin slider %.2f" % v)
    screen.add(thin)
    wide = surfer.slider(130, 140, 190, 24)
    wide.value = 0.6
    wide.callback = lambda v: report("Horizontal slider %.2f" % v)
    screen.add(wide)
    screen.add(leds)

    # Knob and selector.
    knob = surfer.knob(130, 40)
    knob.value = 0.4
    knob.callback = lambda v: report("Knob %.2f" % v)
    knob.on_tap = lambda v: report("Knob tapped at %.2f of its height" % v)
    screen.add(knob)
    caption(screen, "knob", 146, 108)
    sel = surfer.selector(214, 44, 5)
    sel.value = 2
    sel.callback = lambda v: report("Selector position %d" % v)
    screen.add(sel)
    caption(screen, "selector", 214, 108)

    # Checkbox, radio, button, dropdown.
    check = surfer.checkbox(130, 204)
    check.value = True
    check.callback = lambda on: (leds.__setattr__("hidden", not on), report("LEDs " + ("on" if on else "off")))
    screen.add(check)
    caption(screen, "show LEDs", 164, 211, INK)
    radio = surfer.radio(130, 244, ["Low", "Mid", "High"], False)
    radio.value = 1
    radio.callback = lambda i: report("Radio: " + ("Low", "Mid", "High")[i])
    screen.add(radio)
    presses = [0]

    def pressed(_):
        presses[0] += 1
        button.label = "Pressed %d" % presses[0]
        report("Button pressed %d times" % presses[0])

    button = surfer.button(130, 284, 120, 36, "Press me")
    button.callback = pressed
    screen.add(button)
    fruit = ["Apple", "Banana", "Cherry", "Damson", "Elderberry", "Fig", "Grape"]
    drop = surfer.dropdown(130, 332, 150, fruit)
    drop.callback = lambda i: report("Dropdown: " + fruit[i])
    screen.add(drop)

    # Colour picker and its swatch.
    swatch = surfer.rect(472, 40, 40, 96, 0xF800)
    picker = surfer.colorpicker(340, 40, 96)
    picker.value = 0x2C7F

    def paint(c):
        swatch.set_color(c)
        report("Colour 0x%04X" % c)

    picker.callback = paint
    swatch.set_color(picker.value)
    screen.add(picker)
    screen.add(swatch)

    # Tabs: an info page, a scrolled list with its scrollbar, and a last page.
    tabs = surfer.tabs(340, 150, 284, 210, ["Info", "List", "About"], 32)
    tabs.callback = lambda i: report("Tab %d" % i)
    info = tabs.page(0)
    info.add(surfer.rect(0, 0, 284, 178, PANEL))
    text = surfer.label("Widgets are node trees: they cost nothing until they change.", 10, 10, INK, "ui12")
    text.set_wrap(264)
    info.add(text)
    page = tabs.page(1)
    page.add(surfer.rect(0, 0, 284, 178, PANEL))
    view = surfer.scrollview(0, 0, 270, 178)
    rows = 30
    for i in range(rows):
        view.add(surfer.rect(0, i * 24, 270, 23, surfer.rgb(32, 42, 58) if i % 2 else surfer.rgb(28, 36, 50)))
        view.add(surfer.label("Row %d" % (i + 1), 10, i * 24 + 5, INK, "ui12"))
    page.add(view)
    bar = surfer.scrollbar(274, 0, 178)
    bar.set_range(rows * 24, 178)

    def scrolled(pos):
        view.scroll_to(0, pos)

    bar.callback = scrolled
    page.add(bar)
    about = tabs.page(2)
    about.add(surfer.rect(0, 0, 284, 178, PANEL))
    about.add(surfer.label("Velko 2 widget gallery", 10, 10, ACCENT, "ui16"))
    screen.add(tabs)
    screen.add(status)
    return view, bar


def main():
    surfer.init(W, H)
    screen = surfer.screen()
    view, bar = build(screen)
    for _ in run_frames():
        # The scrollbar follows the list when it is dragged or flung.
        bar.value = view.scroll_offset()[1]


if __name__ == "__main__":
    main()

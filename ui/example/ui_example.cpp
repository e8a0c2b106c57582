// velto-ui-example: a screen built from the toolkit's pieces (panels with borders, text,
// a gradient, the shell's pictures) in the SDL window or headless.
//
//   velto-ui-example [--headless | --sdl] [--scale N] [--device DIR] [--screenshot FILE.png]
//
// F1..F12 (or a click) light the soft keys, the rotary knob (up/down, mouse wheel) turns a
// counter, the power key (F20, End or P), Escape, closing the window or Ctrl-C end it. With
// --device the program serves the device's remote control (velto-sim key/click/screenshot
// DIR ...); with --screenshot it writes the first complete frame to FILE.png and ends.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/display.h"
#include "platform/imaging.h"
#include "platform/text.h"
#include "sim_display/SimDisplay.h"
#include "ui/Drawing.h"
#include "ui/Image.h"
#include "ui/KeyCodes.h"
#include "ui/Panel.h"
#include "ui/Screen.h"

namespace {

constexpr int W = platform::kDefaultDisplayWidth;
constexpr int H = platform::kDefaultDisplayHeight;
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kLight = RGB(255, 255, 255);
constexpr COLORREF kDark = RGB(229, 229, 229);
constexpr COLORREF kFace = RGB(178, 178, 178);
constexpr COLORREF kHighlight = RGB(255, 215, 0);

// A panel that shows text (and optionally a picture) on its background.
class TextPanel : public CPanel {
public:
    TextPanel(const std::wstring& text, int x, int y, int w, int h, HFONT font, UINT format = DT_NOPREFIX,
              bool border = false)
        : CPanel(text, x, y, w, h, border), m_format(format) {
        // The font handle is borrowed, not owned: DemoScreen keeps the handles in m_fonts and
        // deletes them after the panels. A null font is allowed, since OnPaint then falls back to
        // the system font.
        m_hFont = font;
    }
    // Setting the text it already shows returns early and causes no redraw, so pressing the same
    // unlit key code twice does not repaint the label.
    void SetText(const std::wstring& text) {
        if (text == m_strText) return;
        m_strText = text;
        Redraw();
    }
    // Borrows the picture, which must outlive the panel. It asks for no redraw, so the callers
    // here set it while the screen is still being built.
    void SetPicture(CImage* picture) { m_pPicture = picture; }
    // A picture takes the place of the text. A CImage whose loading failed reports width 0, so the
    // panel then paints its text instead of nothing.
    void OnPaint(const RECT& client, const PAINTSTRUCT& ps) override {
        HDC dc = ps.hdc;
        if (m_pPicture != nullptr && m_pPicture->GetWidth() > 0) {
            // Centres the picture in the client area: in a client 250 wide, a picture 100 wide
            // starts at x = (250 - 100) / 2 = 75. A picture larger than the panel gets a negative
            // start and loses about the same at both edges.
            m_pPicture->Draw(dc, (client.right - m_pPicture->GetWidth()) / 2,
                             (client.bottom - m_pPicture->GetHeight()) / 2);
            return;
        }
        // The previous font is kept and selected again at the end, so the device context does not
        // go on holding a font that DemoScreen later deletes.
        HGDIOBJ old = SelectObject(dc, m_hFont ? m_hFont : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, m_crText);
        RECT r = client;
        // Keeps text 4 pixels away from the left and right edges: a client from 0 to 250 gives a
        // text rectangle from 4 to 246. The height stays unchanged, so thin rows lose nothing.
        InflateRect(&r, -4, 0);
        DrawTextW(dc, m_strText.c_str(), -1, &r, m_format);
        SelectObject(dc, old);
    }

protected:
    UINT m_format;
    CImage* m_pPicture = nullptr;
};

// A soft key: lights up while selected; a touch selects it.
class SoftKey : public TextPanel {
public:
    SoftKey(int index, const std::wstring& text, int x, int y, int w, int h, HFONT font)
        : TextPanel(text, x, y, w, h, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, true),
          m_index(index) {
        m_crBorder = RGB(80, 80, 80);
        SetBkColor(kFace);
    }
    // Shared by touches, through OnMessage, and by keys, through DemoScreen::OnKey. Each call
    // flips the state, so a second press turns the key back to kFace.
    void Toggle() {
        m_bLit = !m_bLit;
        SetBkColor(m_bLit ? kHighlight : kFace);
    }
    // A touch is consumed here and changes this key alone; it does not pass through
    // DemoScreen::OnKey, so the "Last key code" text stays as it was. Other messages go on to the
    // base class.
    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_LBUTTONDOWN) {
            Toggle();
            return 0;
        }
        return TextPanel::OnMessage(hWnd, msg, wParam, lParam);
    }
    int Index() const { return m_index; }

private:
    int m_index;
    bool m_bLit = false;
};

// A panel filled with a gradient, with a caption on it.
class GradientPanel : public TextPanel {
public:
    // The start colour of the gradient is the panel's ordinary background colour and the end
    // colour has a field of its own, so a later SetBkColor would change the start of the gradient.
    GradientPanel(const std::wstring& text, int x, int y, int w, int h, HFONT font, COLORREF from, COLORREF to,
                  int angle)
        : TextPanel(text, x, y, w, h, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, true) {
        m_bGradient = true;
        m_crBorder = kInk;
        m_nGradientAngle = angle;
        m_crGradientEnd = to;
        SetBkColor(from);
        SetTextColor(kLight);
    }
};

// Owns its panels, fonts and pictures. It is built in two steps: OnCreate makes the fonts,
// pictures and content, then CreateSoftKeys uses the key font and the power picture from that
// step. The soft keys are children of the background panel, yet they belong to this object as
// well.
class DemoScreen : public CScreen {
public:
    DemoScreen() { m_bShowStatusLine = false; }
    // The panels go first because they hold borrowed font handles and picture pointers. The soft
    // keys are in m_parts too, so they must not be deleted a second time through m_softKeys.
    ~DemoScreen() override {
        for (CWindow* w : m_parts) delete w;
        for (HFONT f : m_fonts) DeleteObject(f);
        delete m_logo;
        delete m_ok;
        delete m_notOk;
        delete m_power;
    }
    DWORD GetScreenId() override { return 80001; }
    void OnActivate() override {}
    // Codes 0 to 11 are used directly as soft key indexes: code 6 toggles m_softKeys[6], the key
    // labelled F7. DWORD is unsigned, so the upper bound is the one check needed. Larger codes
    // change just the text. CreateSoftKeys must have run before, since the array starts with null
    // pointers.
    void OnKey(DWORD code) override {
        if (code <= 11) {
            m_softKeys[code]->Toggle();
        }
        m_lastKey->SetText(L"Last key code: " + std::to_wstring(code));
    }
    // The step count is signed: with the counter at 5, steps of -2 give 3.
    void OnRotary(int steps) override {
        m_knob += steps;
        m_knobText->SetText(L"Rotary knob: " + std::to_wstring(m_knob));
    }
    SoftKey* Key(int i) { return m_softKeys[i]; }

    void OnCreate() override {
        SetBkColor(kLight);
        HFONT title = Font(11, 700), heading = Font(7, 700), normal = Font(7, 400), keys = Font(8.5f, 400),
              big = Font(10, 700);
        // IMG_LoadResource copes with a missing resource by returning a picture of width 0, so no
        // check is needed here. The temporary string behind c_str() lives until the end of the
        // full statement, long enough for the call.
        m_logo = IMG_LoadResource(ResolveImageName(L"SHELL_LOGO").c_str());
        m_ok = IMG_LoadResource(ResolveImageName(L"SHELL_OK").c_str());
        m_notOk = IMG_LoadResource(ResolveImageName(L"SHELL_NOT_OK").c_str());
        m_power = IMG_LoadResource(ResolveImageName(L"SHELL_POWER_OFF").c_str());

        auto* logo = Add(new TextPanel(L"", 450, 30, 250, 80, nullptr));
        logo->SetPicture(m_logo);
        Add(new TextPanel(L"Velto Toolkit Example", 40, 90, 400, 30, title));
        // A panel 4 pixels high filled with kInk serves as the dividing line.
        auto* separator = Add(new TextPanel(L"", 40, 120, 410, 4, nullptr, DT_NOPREFIX, true));
        separator->SetBkColor(kInk);
        Add(new TextPanel(L"Device Information", 40, 135, 300, 20, heading));
        const wchar_t* rows[][2] = {
            {L"S/N:", L"100042"}, {L"Calibration Date:", L"2024-05-17"}, {L"Firmware Version:", L"V 2.41 (example)"}};
        // Rows are 23 pixels apart and 20 high, so they start at y = 160, 183 and 206 with a gap
        // of 3 pixels.
        for (int i = 0; i < 3; ++i) {
            Add(new TextPanel(rows[i][0], 40, 160 + 23 * i, 150, 20, normal));
            Add(new TextPanel(rows[i][1], 200, 160 + 23 * i, 200, 20, normal));
        }
        Add(new TextPanel(L"Self Test", 40, 240, 100, 20, heading));
        const wchar_t* tests[] = {L"Drivers", L"Voltages", L"DDC", L"FPGA", L"RF Board"};
        // Row 3, FPGA at y = 265 + 23 * 3 = 334, is the failing sample: it gets other text, the
        // m_notOk picture and a note in the last column. The rows share the pictures, which is why
        // the panels do not own them.
        for (int i = 0; i < 5; ++i) {
            int y = 265 + 23 * i;
            Add(new TextPanel(tests[i], 40, y, 120, 20, normal));
            Add(new TextPanel(i == 3 ? L"Register check" : L"Ready", 200, y, 100, 20, normal));
            auto* icon = Add(new TextPanel(L"", 310, y, 40, 20, nullptr));
            icon->SetPicture(i == 3 ? m_notOk : m_ok);
            Add(new TextPanel(i == 3 ? L"Call service" : L"", 360, y, 85, 20, normal));
        }
        // The degree sign has to stay last in its literal: a hex escape takes in every hex digit
        // that follows it, so a letter such as "C" directly after it would change the character.
        Add(new GradientPanel(L"Gradient 30\x00B0", 450, 130, 250, 50, big, RGB(20, 60, 140), RGB(150, 200, 255), 30));
        Add(new GradientPanel(L"Gradient -60\x00B0", 450, 190, 250, 50, big, RGB(140, 40, 20), RGB(255, 200, 90), -60));
        m_knobText = Add(new TextPanel(L"Rotary knob: 0", 450, 260, 250, 20, normal, DT_NOPREFIX, false));
        m_lastKey = Add(new TextPanel(L"Last key code: -", 450, 283, 250, 20, normal, DT_NOPREFIX, false));
        // Without DT_SINGLELINE, DrawTextW breaks lines at each "\n"; the leading one leaves an
        // empty first line as space below the border.
        auto* box = Add(new TextPanel(L"\n Borders, text, pictures and\n gradients drawn by the toolkit.", 450, 320,
                                      250, 78, normal, DT_NOPREFIX, true));
        box->SetBkColor(kDark);
        // Hands the fonts to the destructor. A font added above must be listed here too, or its
        // handle is never deleted.
        m_fonts.insert(m_fonts.end(), {title, heading, normal, keys, big});
        m_keyFont = keys;
    }

    // The two soft-key bars, on the background panel beside and below the screen.
    void CreateSoftKeys(HWND parent) {
        // Indexes 0 to 5 run along the bottom from left to right, 6 to 11 down the right side.
        const wchar_t* bottom[] = {L"", L"F2", L"F3", L"F4", L"F5", L"F6"};
        const wchar_t* right[] = {L"F7", L"Pause", L"Service", L"F10", L"Restart", L"F12"};
        // The division drops the remainder. With W = 800, for example, step is 714 / 6 = 119, and
        // each key is 120 wide, so neighbours overlap by one pixel and their borders fall on one
        // line instead of two.
        int step = (W - 86) / 6;
        for (int i = 0; i < 6; ++i) {
            m_softKeys[i] = new SoftKey(i, bottom[i], i * step, H - 44, step + 1, 44, m_keyFont);
            // The same one-pixel overlap, downwards: with H = 480 the keys start every 80 pixels
            // and are 81 high. The last one stays at 80, so that it ends at 480 and not beyond the
            // display.
            m_softKeys[i + 6] =
                new SoftKey(i + 6, right[i], W - 86, i * (H / 6), 86, H / 6 + (i < 5 ? 1 : 0), m_keyFont);
        }
        m_softKeys[0]->SetPicture(m_power);
        for (SoftKey* k : m_softKeys) {
            k->Create(parent);
            m_parts.push_back(k);
        }
    }

private:
    template <class T>
    T* Add(T* part) {
        // Creates the part as a child of this screen, so m_hWnd must already exist, and records it
        // for the destructor. Returning T* lets callers go on with the concrete type.
        part->Create(m_hWnd);
        m_parts.push_back(part);
        return part;
    }
    HFONT Font(float points, LONG weight) { return CreatePointFont(L"Arial", points, weight); }

    std::vector<CWindow*> m_parts;
    std::vector<HFONT> m_fonts;
    // One of the handles in m_fonts, kept so that CreateSoftKeys can reach it; it is not deleted
    // separately.
    HFONT m_keyFont = nullptr;
    SoftKey* m_softKeys[12] = {};
    TextPanel* m_knobText = nullptr;
    TextPanel* m_lastKey = nullptr;
    CImage* m_logo = nullptr;
    CImage* m_ok = nullptr;
    CImage* m_notOk = nullptr;
    CImage* m_power = nullptr;
    int m_knob = 0;
};

// Both are set during WM_CREATE and null again after WM_DESTROY; the message loop in main tests
// g_screen before it passes keys on.
DemoScreen* g_screen = nullptr;
CPanel* g_background = nullptr;

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // Must come before the screen is created: while imaging is unavailable,
            // IMG_LoadResource returns empty pictures.
            IMG_Init();
            g_background = new CPanel(L"", 0, 0, W, H, false);
            g_background->Create(hwnd);
            g_screen = new DemoScreen;
            g_screen->Create(g_background->GetHandle());
            // Leaves a strip of 86 pixels at the right and 44 at the bottom for the soft keys; the
            // same two numbers appear in CreateSoftKeys and have to change together.
            g_screen->SetRect(W - 86, H - 44, 0, 0);
            // Follows the screen's Create because it needs m_keyFont and m_power, which
            // DemoScreen::OnCreate fills.
            g_screen->CreateSoftKeys(g_background->GetHandle());
            g_screen->Show();
            return 0;
        case WM_DESTROY:
            // The screen deletes its pictures, which releases COM objects, so this has to happen
            // before IMG_DeInit stops COM.
            delete g_screen;
            delete g_background;
            g_screen = nullptr;
            g_background = nullptr;
            IMG_DeInit();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

bool WriteScreenshot(const char* file) {
    // Starts as false, so a frame that is never delivered counts as a failure just like a file
    // that cannot be written.
    bool ok = false;
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
        ok = platform::WritePngFile(file, f.pixels, f.width, f.height, f.stride);
    });
    return ok;
}

const char kUsage[] =
    "usage: velto-ui-example [--headless | --sdl] [--scale N] [--device DIR] [--screenshot FILE.png]\n";
const char kHelp[] =
    "\n"
    "Shows a screen drawn by the shell's toolkit (panels, text, gradients, pictures).\n"
    "  --headless | --sdl  no window / an SDL window (default: a window when there is a desktop)\n"
    "  --scale N           each display pixel as N x N window pixels (1..8)\n"
    "  --device DIR        run as a program of the simulated device in DIR: velto-sim key,\n"
    "                      click and screenshot DIR reach it\n"
    "  --screenshot FILE   write the first complete frame to FILE (PNG) and end\n"
    "Keys: F1..F12 light the soft keys, Up/Down or the wheel turn the knob; the power key\n"
    "(End or P), Escape, closing the window or Ctrl-C end it.\n";

// Says where the display can be seen and reached, and how the program is stopped.
void SayWhereTheDisplayIs(const sim_display::DisplayOptions& options, const char* device) {
    if (sim_display::SdlWindowOpen()) return;
    // Reaching this line without headless mode means that a window was wanted but none is open,
    // hence the second wording.
    std::string how = options.mode == sim_display::Mode::Headless ? "headless" : "headless (no window could be opened)";
    if (device == nullptr) {
        std::printf("velto-ui-example: running %s without remote control (give --device DIR to reach it with "
                    "velto-sim); Ctrl-C ends it\n",
                    how.c_str());
    } else if (sim_display::HoldsDeviceDisplay()) {
        std::printf("velto-ui-example: running %s; its display is served at %s\n"
                    "  velto-sim screenshot %s FILE.png, velto-sim key %s POWER (or Ctrl-C) ends it\n",
                    how.c_str(), sim_display::RemoteSocketPath(device).c_str(), device, device);
    } else {
        std::printf("velto-ui-example: running %s; the display of %s is served by another of its programs "
                    "(velto-sim reaches this one while it is in front); Ctrl-C ends it\n",
                    how.c_str(), device);
    }
    // Output to a pipe or file is buffered; the flush makes the message visible while the program
    // keeps running.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    sim_display::CloseOnInterrupt();
    // argc goes in by address so that the display options can be taken out of argv; the loop below
    // would reject --headless, --sdl and --scale as unknown.
    sim_display::DisplayOptions options = sim_display::OptionsFromCommandLine(&argc, argv);
    const char* device = nullptr;
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s%s", kUsage, kHelp);
            return 0;
        }
        // An option given last, without its value, fails the i + 1 < argc test and ends as an
        // unknown argument with exit code 2.
        if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
            device = argv[++i];
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "velto-ui-example: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (device != nullptr) {
        std::string error;
        if (!platform::AttachDevice(device, &error)) {
            std::fprintf(stderr, "velto-ui-example: %s\n", error.c_str());
            return 1;
        }
    }
    // The example shows the face "Arial" as the shell does; the reference fonts keep it the
    // same on every machine.
    PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    // OnCreate asks for the weights 400 and 700, which are FW_NORMAL and FW_BOLD, so each needs
    // its own file.
    PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    sim_display::InstallDisplay(options);
    platform::SetDisplaySize(W, H);

    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"Example_MainWin";
    if (RegisterClassW(&wc) == 0) return 1;
    // WM_CREATE is handled inside this call, so the screen and its soft keys exist by the time it
    // returns.
    HWND main = CreateWindowExW(0, L"Example_MainWin", L"Velto Example", WS_VISIBLE, 0, 0, W + 10, H + 10, nullptr,
                                nullptr, nullptr, nullptr);
    if (main == nullptr) {
        platform::ShutdownDisplay();
        return 1;
    }
    if (screenshot == nullptr) SayWhereTheDisplayIs(options, device);

    MSG msg;
    for (;;) {
        // WM_PAINT is delivered when the queue holds nothing else, so an empty queue means that no
        // painting is pending. PM_NOREMOVE leaves a waiting message for GetMessageW below.
        if (screenshot != nullptr && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // Everything is painted: the frame is complete.
            bool ok = WriteScreenshot(screenshot);
            if (!ok) std::fprintf(stderr, "velto-ui-example: cannot write %s\n", screenshot);
            // Comes after the frame has been read. WM_DESTROY posts the quit message, which ends
            // the loop that follows.
            DestroyWindow(main);
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            platform::ShutdownDisplay();  // takes the remote control's socket away
            return ok ? 0 : 1;
        }
        // GetMessageW returns 0 for the quit message and -1 on an error; both leave the loop.
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        // Keys are handled here and not dispatched, so the window procedures do not see these
        // messages.
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            // A key may still be queued after the window was destroyed and the screen deleted.
            if (g_screen == nullptr) continue;
            if (msg.wParam == VK_UP || msg.wParam == VK_DOWN) {
                // Bits 16 to 23 of lParam carry the number of knob steps as a signed byte: 0x01
                // gives 1, 0xFE gives -2. The direction comes from this sign, not from which of
                // the two keys arrived.
                g_screen->OnRotary(static_cast<signed char>((msg.lParam >> 16) & 0xFF));
                continue;
            }
            DWORD code = MapKeyCode(static_cast<DWORD>(msg.wParam));
            if (code == KEYCODE_POWER || code == KEYCODE_ESCAPE) {
                // Does not leave the loop itself: the quit message posted by WM_DESTROY makes a
                // later GetMessageW return 0.
                DestroyWindow(main);
                continue;
            }
            if (code != KEYCODE_NONE) g_screen->OnKey(code);
            continue;
        }
        DispatchMessageW(&msg);
    }
    platform::ShutdownDisplay();  // takes the remote control's socket away
    return 0;
}

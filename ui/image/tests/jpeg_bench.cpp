// SaveAsJpeg of an 800 x 480 capture, side by side with Debian's "cjpeg -quality 80" on the
// same pixels (as a PPM file), and with libjpeg called in-process with cjpeg's settings.
// The cjpeg figure includes starting the process and reading the file; the in-process one
// is the encoder alone.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <jpeglib.h>

#include "platform_testing/TempDevice.h"
#include "ui/Drawing.h"
#include "ui/Image.h"

// Handed to posix_spawnp so that cjpeg runs with this process's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

// A memory DC holding a screen-like picture: a gradient, text and flat areas.
struct Scene {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // The window serves only as an argument for DrawGradient and is destroyed once the picture is
    // drawn; the picture itself lives in the bitmap.
    Scene() {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 800, 480);
        old = SelectObject(dc, bitmap);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"JpegBenchHost";
        // The result is ignored because a later Scene in the same process finds the class already
        // registered, and creating the window works all the same.
        RegisterClassW(&wc);
        HWND host = CreateWindowExW(0, L"JpegBenchHost", L"", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
        RECT all{0, 0, 800, 480};
        DrawGradient(host, dc, all, RGB(255, 255, 255), RGB(0, 64, 160), 30, 40);
        HFONT font = CreatePointFont(L"Arial", 8.5f, 700);
        HGDIOBJ f = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        // Sixteen lines, 26 pixels apart: the last rectangle spans 410 to 434 and so stays inside
        // the 480 rows.
        for (int i = 0; i < 16; ++i) {
            RECT r{40, 20 + i * 26, 760, 44 + i * 26};
            DrawTextW(dc, L"Device Information  S/N: 0123456  Calibration Date: 2024-05-17  Firmware V 2.41", -1, &r,
                      DT_NOPREFIX);
        }
        // The font must leave the DC before it can be deleted.
        SelectObject(dc, f);
        DeleteObject(font);
        DestroyWindow(host);
    }
    ~Scene() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Returns the pixels from the top row down, three bytes each without row padding, 1152000
    // bytes in all. Reading them one by one is slow, so callers do it before their timed loop.
    std::vector<unsigned char> Rgb() const {
        std::vector<unsigned char> rgb;
        rgb.reserve(800 * 480 * 3);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 800; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                rgb.push_back(GetRValue(c));
                rgb.push_back(GetGValue(c));
                rgb.push_back(GetBValue(c));
            }
        }
        return rgb;
    }
};

void BM_SaveAsJpegOfCapture(benchmark::State& state) {
    platform_testing::TempDevice device;
    Scene scene;
    IMG_Init();
    CImage* capture = IMG_CaptureWindow(scene.dc, 800, 480);
    // Only the save is timed, including writing the file; drawing and capturing happen once
    // beforehand. Each pass writes to the same path.
    for (auto _ : state) {
        if (!capture->SaveAsJpeg(L"\\capture.jpg")) state.SkipWithError("SaveAsJpeg failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(device.Host(L"\\capture.jpg")));
    // The picture goes before the library is stopped.
    delete capture;
    IMG_DeInit();
}
BENCHMARK(BM_SaveAsJpegOfCapture)->Unit(benchmark::kMillisecond);

void BM_LibjpegInProcessQuality80(benchmark::State& state) {
    Scene scene;
    std::vector<unsigned char> rgb = scene.Rgb();
    unsigned long size = 0;
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        // A null pointer and a size of 0 make jpeg_mem_dest allocate the output buffer itself and
        // enlarge it as needed.
        unsigned char* out = nullptr;
        size = 0;
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = 800;
        cinfo.image_height = 480;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // Needs in_color_space to be set already, and has to come before jpeg_set_quality because
        // it installs tables for its own default quality.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 80, FALSE);
        jpeg_start_compress(&cinfo, TRUE);
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop. Row n starts
        // at byte n * 2400.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = &rgb[static_cast<std::size_t>(cinfo.next_scanline) * 800 * 3];
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        // Destroying the compressor does not free the buffer that jpeg_mem_dest allocated; that is
        // left to the caller.
        free(out);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibjpegInProcessQuality80)->Unit(benchmark::kMillisecond);

void BM_DebianCjpegQuality80(benchmark::State& state) {
    Scene scene;
    std::vector<unsigned char> rgb = scene.Rgb();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velto-cjpeg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string ppm = (dir / "capture.ppm").string();
    std::string jpg = (dir / "capture.jpg").string();
    {
        // The inner block closes the stream, so all pixels are on disk before cjpeg opens the
        // file.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n800 480\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    std::vector<std::string> args{"cjpeg", "-quality", "80", "-outfile", jpg, ppm};
    // The pointers refer to the strings in args, which must therefore stay unchanged while argv is
    // in use. The list ends with a null pointer, as the spawn call requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = -1;
        int status = 0;
        // The conditions are tested in order, so waitpid runs only for a process that did start.
        // Death by a signal and a non-zero exit code both count as failure.
        if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cjpeg did not run (package libjpeg-turbo-progs)");
            break;
        }
    }
    std::error_code ec;
    // After a failed run there may be no output file, and file_size would throw.
    if (std::filesystem::exists(jpg)) state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(jpg));
    std::filesystem::remove_all(dir, ec);
}
// The work happens in a child process, whose CPU time is not counted here, so wall-clock time has
// to decide the number of iterations.
BENCHMARK(BM_DebianCjpegQuality80)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The module's frame natively: the same adapter, effect and minimal host on one thread, timed as
// web/bench/frame.mjs times the WebAssembly module in Node, for the two to be set side by side.
//   lw_web_frame_times WxH... [--runs N]   prints one line a size: "WxH ms ms ms …"
#include "web/WebRender.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    int runs = 15;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (int w = 0, h = 0; std::sscanf(a.c_str(), "%dx%d", &w, &h) == 2) {
            sizes.emplace_back(w, h);
        } else {
            std::fprintf(stderr, "usage: %s WxH... [--runs N]\n", argv[0]);
            return 2;
        }
    }
    for (const auto& [w, h] : sizes) {
        const lw::web::Rgba page = lw::web::defaultPage(w, h);
        std::printf("%dx%d", w, h);
        // Two frames first, as the module's are warmed up.
        for (int i = -2; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const lw::web::Frame frame = lw::web::render(page, {}, std::nullopt);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (frame.image.data.empty())
                return 1;
            if (i >= 0)
                std::printf(" %.3f", took.count());
        }
        std::printf("\n");
    }
    return 0;
}

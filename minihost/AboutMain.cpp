// Prints the effect's about text and version through the minimal host.
#include "minihost/EffectLibrary.h"
#include "minihost/Host.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    try {
        lw::mh::EffectLibrary library(argc > 1 ? argv[1] : lw::mh::defaultEffectPath());
        // Declared after the library, the host is destroyed before the library its entry point
        // came from.
        lw::mh::Host host(library.mainEntry());
        lw::OutData out{};
        // Setup has to come first, and when it is refused the short circuit skips About.
        if (host.send(lw::HostCommand::GlobalSetup, out) != lw::ErrNone ||
            host.send(lw::HostCommand::About, out) != lw::ErrNone) {
            std::fprintf(stderr, "leafwright-about: error: the effect refused a command\n");
            return 1;
        }
        // Works on a copy: carriage returns become line feeds, so a terminal shows separate lines
        // instead of overwriting one.
        std::string text = out.returnMessage;
        for (char& c : text)
            if (c == '\r')
                c = '\n';
        std::printf("%s\nversion 0x%X\n", text.c_str(), out.version);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "leafwright-about: error: %s\n", e.what());
        return 1;
    }
}

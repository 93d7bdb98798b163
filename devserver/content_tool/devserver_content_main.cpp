// Builds the stand-in server's content folder from plain version folders.
#include <iostream>
#include <string>

#include "devserver/content_builder.h"
#include "devserver/patch_maker.h"

int main(int argc, char** argv) {
    std::string source, out;
    // Options are read in name/value pairs. An unknown name clears both paths and ends the loop,
    // which forces the usage message below.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--source") source = argv[i + 1];
        else if (name == "--out") out = argv[i + 1];
        else source.clear(), out.clear(), i = argc;
    }
    // Requiring exactly five arguments means each option appears once. A repeated "--source"
    // leaves out empty and is rejected.
    if (source.empty() || out.empty() || argc != 5) {
        std::cerr << "usage: devserver_content --source DIR --out DIR\n";
        return 2;
    }
    try {
        // Exits with 2 on bad usage, 1 when the build throws, and 0 on success.
        auto s = ZELK::DevServer::buildContent(source, out, ZELK::DevServer::makePatch);
        std::cout << "devserver_content: " << s.launcherVersions << " launcher versions, " << s.apps << " apps, "
                  << s.gameVersions << " game versions, " << s.patchedFiles << " patched files -> " << out << "\n";
    } catch (const std::exception& e) {
        std::cerr << "devserver_content: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

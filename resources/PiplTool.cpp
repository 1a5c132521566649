// Build tool: writes the property list to the file named on the command
// line, for the resource compiler to embed in the Windows module.

#include <cstdio>
#include <fstream>
#include <iostream>

#include "resources/Pipl.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mvs_pipl_tool OUTPUT\n";
        return 2;
    }
    const std::vector<std::uint8_t> bytes = mvs::BuildPropertyList();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "mvs_pipl_tool: cannot write " << argv[1] << '\n';
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}

#pragma once
// Where the plug-in finds the files it loads when it first renders: the
// effect's module and the image-file reader, both beside the plug-in as
// cmake --install lays them out.

#include <string>

namespace mvs::frei0r {

// The variable that names another module file.
inline constexpr char kModuleVariable[] = "MORVENSHUTTER_MODULE";
// The variable that sets each instance's pixel threads (1..64).
inline constexpr char kThreadsVariable[] = "MORVENSHUTTER_THREADS";

// $MORVENSHUTTER_MODULE when set and not empty, else Morvenshutter.so in
// the plug-in's folder.
std::string ModuleFile();

// The reader of image-file gradients, ../morvenshutter/ from the plug-in's
// folder: outside it, so the editors' scans of plug-in folders never load
// the image library it brings.
std::string ImageReaderFile();

// Pixel threads of one instance: $MORVENSHUTTER_THREADS, else 2. Editors
// render frames side by side already, an instance each.
int PixelThreads();

}  // namespace mvs::frei0r

// The commands that write the built-in maps: one map, or the list and the
// sheet of them all.

#include <iostream>
#include <new>
#include <thread>

#include "cli/Commands.h"
#include "cli/ImageWriting.h"
#include "cli/MapCatalogue.h"
#include "cli/Maps.h"
#include "cli/Text.h"

namespace mvs::cli {

int RunMap(const MapJob& job) {
    CheckOutputFile(job.out, job.noOverwrite);
    try {
        SaveImage(DrawMap(job.name, job.width, job.height,
                          static_cast<int>(std::thread::hardware_concurrency())),
                  job.out, ChannelType::UInt16);
    } catch (const std::bad_alloc&) {
        throw Failure(Format("not enough memory for a {}x{} map; try a smaller --size", job.width,
                             job.height));
    }
    return 0;
}

int RunMaps(const MapsJob& job) {
    if (job.sheet.empty()) {
        std::cout << MapList();
        return 0;
    }
    CheckOutputFile(job.sheet, job.noOverwrite);
    SaveImage(DrawMapSheet(SheetLayout(job.tileWidth, job.tileHeight)), job.sheet,
              ChannelType::UInt16);
    return 0;
}

}  // namespace mvs::cli

// Writers of formats not built yet: each reports its type as unknown, the way
// the dispatch reports a type without a writer.
#include "platform/console.h"
#include "voxel/VoxelFile.h"

int VoxelFile::write_ppm() { say("  error: unknown filetype ", filetype); return 0; }

/*
 * Passes on the assistant's folder that DataPaths names, holding no state.
 */
#include "core/release/release_store.h"

#include "platform/data_paths.h"

namespace kestrune {

std::filesystem::path ReleaseStore::directory() {
    return DataPaths::assistantFolder();
}

}  // namespace kestrune

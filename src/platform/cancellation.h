#pragma once

#include <atomic>
#include <memory>

#include "platform/kestrune_error.h"

namespace kestrune {

// A flag that the owner of a long operation sets, from any thread, to stop it. An empty pointer
// means the operation is never cancelled.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The failure of an operation that stopped because its cancel flag was set. It is told apart
// from every other failure by its type, never by its sentence.
class Cancelled final : public KestruneError {
public:
    Cancelled() : KestruneError("Stopped.") {}
};

inline bool isCancelled(const CancelFlag& flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

}  // namespace kestrune

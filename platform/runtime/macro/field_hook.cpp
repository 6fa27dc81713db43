#include "platform/runtime/field_hook.h"

#include <atomic>

namespace rt {
namespace {
std::atomic<FieldHook*> installedHook{nullptr};
}  // namespace

FieldHook* setFieldHook(FieldHook* hook) { return installedHook.exchange(hook, std::memory_order_acq_rel); }

FieldHook* fieldHook() { return installedHook.load(std::memory_order_acquire); }

}  // namespace rt

#pragma once
// The one shape of a seam between layers: code calls an interface (an abstract class with
// virtual members) that is installed from above. The GUI side installs the real ones at
// start-up, tests install recording fakes, both through install<Interface>(). Each call
// site says what happens while none is installed.

#include <atomic>

namespace installed_detail {
template <class Interface>
std::atomic<Interface *> &slot()
{
    static std::atomic<Interface *> s{nullptr};
    return s;
}
}   // namespace installed_detail

// Installs `implementation` (null: none) and returns the one installed before.
template <class Interface>
Interface *install(Interface *implementation)
{
    return installed_detail::slot<Interface>().exchange(implementation, std::memory_order_acq_rel);
}

// Removes `implementation` when it is the one installed (an object going away).
template <class Interface>
void uninstall(Interface *implementation)
{
    Interface *expected = implementation;
    installed_detail::slot<Interface>().compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// The installed implementation, or null.
template <class Interface>
Interface *installed()
{
    return installed_detail::slot<Interface>().load(std::memory_order_acquire);
}

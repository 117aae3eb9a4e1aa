// The firmware's C run-time start: every boot begins with the firmware's RAM
// as the program image left it, as the printer's start-up code copies .data
// and clears .bss. Firmware variables that change live in FW_RAM; global
// objects are storage there and are constructed by an explicit routine in a
// fixed order, never by C++ static initialisation.
#pragma once

#include <new>
#include <utility>

#define FW_RAM __attribute__((section("fw_ram")))

// A global object of the firmware: storage in firmware RAM and a reference
// by which code uses it. FwConstruct builds it during the static
// initialisation.
#define FW_OBJECT(Type, name)                                      \
  alignas(Type) FW_RAM unsigned char name##_storage[sizeof(Type)]; \
  Type& name = *reinterpret_cast<Type*>(name##_storage)

template <class Type, class... Args>
void FwConstruct(Type& object, Args&&... args) {
  new (&object) Type(std::forward<Args>(args)...);
}

namespace crt {

// Restores the firmware RAM to its image: called before every boot. The
// first call takes the image.
void InitFirmwareRam();

}  // namespace crt

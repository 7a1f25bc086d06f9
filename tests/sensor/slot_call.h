// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Calls an ISensorSpec operation by its slot number, as a host built elsewhere does.
#ifndef TESTS_SENSOR_SLOT_CALL_H
#define TESTS_SENSOR_SLOT_CALL_H

#include <type_traits>

#include "sensor/ISensorSpec.h"

namespace CamTest {

/*
 * Reads entry \a slot of the object's virtual table and calls it with the
 * object as its first argument. Nothing of this test's own header order is
 * involved, so the call reaches whatever the library put at that slot.
 */
template <typename R, typename... A>
R CallSlot(HalCamera::ISensorSpec *spec, int slot, std::type_identity_t<A>... args)
{
    using Entry = R (*)(HalCamera::ISensorSpec *, A...);
    void *const *table = *reinterpret_cast<void *const *const *>(spec);
    return reinterpret_cast<Entry>(table[slot])(spec, args...);
}

} /* namespace CamTest */

#endif /* TESTS_SENSOR_SLOT_CALL_H */

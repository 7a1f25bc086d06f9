// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Virtual-table slots as a host built elsewhere sees them: the slot a member
// designates, and a call by slot number.
#ifndef TESTS_SUPPORT_SLOT_CALL_H
#define TESTS_SUPPORT_SLOT_CALL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace CamTest {

/*
 * The slot a pointer to a virtual member function designates, or -1 for a
 * non-virtual one. The Itanium ABI stores 1 plus the byte offset in the
 * table; its ARM variant stores the offset and marks virtual pointers in the
 * low bit of the adjustment.
 */
template <typename Member>
int SlotOf(Member member)
{
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(raw) == sizeof(member));
    std::memcpy(&raw, &member, sizeof(raw));
#if defined(__arm__) || defined(__aarch64__)
    if ((raw.adj & 1) == 0)
        return -1;
    return static_cast<int>(raw.ptr / sizeof(void *));
#else
    if ((raw.ptr & 1) == 0)
        return -1;
    return static_cast<int>((raw.ptr - 1) / sizeof(void *));
#endif
}

/*
 * Reads entry \a slot of the object's virtual table and calls it with the
 * object as its first argument. Nothing of this test's own header order is
 * involved, so the call reaches whatever the library put at that slot.
 */
template <typename R, typename... A, typename Object>
R CallSlot(Object *object, int slot, std::type_identity_t<A>... args)
{
    using Entry = R (*)(Object *, A...);
    void *const *table = *reinterpret_cast<void *const *const *>(object);
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_SLOT_CALL_H */

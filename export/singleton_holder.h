// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// How the plug-in's two objects are made singletons and handed to the host.
#ifndef EXPORT_SINGLETON_HOLDER_H
#define EXPORT_SINGLETON_HOLDER_H

#include <memory>

namespace HalCamera {

/*
 * A holder is a file-static shared pointer to the interface, initialised with
 * the one object during the library's static construction. The object and
 * its counts share one allocation; the holder's reference is dropped at
 * unload, in the reverse order of construction.
 */
template <typename Interface, typename Object>
std::shared_ptr<Interface> MakeSingleton()
{
    return std::make_shared<Object>();
}

/*
 * An entry point is a copy assignment of the holder into the host's pointer:
 * the new reference is taken before the old one is dropped, so handing the
 * singleton to a pointer that already holds it changes nothing.
 */
template <typename Interface>
void HandOutSingleton(const std::shared_ptr<Interface> &holder, std::shared_ptr<Interface> &out)
{
    out = holder;
}

} /* namespace HalCamera */

#endif /* EXPORT_SINGLETON_HOLDER_H */

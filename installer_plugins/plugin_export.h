#pragma once

// Marks a function as an export of an installer plug-in: C linkage, an
// undecorated name, the platform's C calling convention and default
// visibility. Everything else in the plug-ins is built hidden, and a linker
// version script lists the exports by name.
#define ZELK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

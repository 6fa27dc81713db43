// Internal to platform/rdd: registration of the built-in drivers, run once by the
// driver registry before its first look-up.
#pragma once

namespace rdd {

void registerBuiltinDrivers();

// "CAVODBF" and its file name.
void registerDbfDriver();
// "_DBFCDX" and "DBFCDX" over "CAVODBF", with their file names.
void registerCdxDrivers();

}  // namespace rdd

// The door kit: everything a PCBoard door needs below its own game, in namespace kelbra.
//
//   #include <kelbra/kit.h>
//   void Visit(kelbra::Door& door) { kelbra::Print(door, "Hello {}!",
//   kelbra::CallerFirstName(door)); } int main(int argc, char** argv) { return
//   kelbra::RunDoor(argc, argv, "Hello", Visit); }
#pragma once

#include <kelbra/door.h>
#include <kelbra/files.h>
#include <kelbra/input.h>
#include <kelbra/keys.h>
#include <kelbra/output.h>

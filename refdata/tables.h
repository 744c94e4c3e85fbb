#pragma once
// Loading of the reference tables into the application environment.
namespace zeq {

// Registers the environment stage that builds the fuel table and the heating
// objects (reading both data files) and frees them again. The program calls
// it once at start; calling it again is harmless.
void InstallReferenceTables();

}  // namespace zeq

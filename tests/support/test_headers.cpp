// Compiles the test programs' shared precompiled headers (see
// tests/CMakeLists.txt); it has no code of its own.

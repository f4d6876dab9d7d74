// The source file the tests' precompiled header is made with
// (tests/support/CMakeLists.txt); the header itself is the whole content.

// The fully static programs load no code at run time. SQLite's Unix layer still refers to
// dlopen for extensions, and glibc's static dlopen comes with a link-time warning that it needs
// the shared libraries of the glibc it was linked with, which a static program exists to avoid.
// Linked with --wrap=dlopen, SQLite's call lands here instead and fails as a missing library
// would; neither program enables extensions, so SQLite never makes it.

// The linker's name for the wrapped call, reserved as it is.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) {
    return nullptr;
}

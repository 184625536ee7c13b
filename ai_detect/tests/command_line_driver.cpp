// The command-line program used by the tests. It has no main of its own: the linker takes the one
// that libai_detect exports, so the process runs exactly the library's command-line entry.

// A small stand-in for the product's main program, for the loader's tests and
// its demonstration: prints its working folder and arguments, and writes them,
// one per line, to "main-args.txt" in its working folder.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char cwd[4096];
    std::string folder = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
    std::printf("main program started in %s with %d argument(s)\n", folder.c_str(), argc - 1);
    for (int i = 1; i < argc; ++i) std::printf("  [%d] %s\n", i, argv[i]);
    std::FILE* out = std::fopen("main-args.txt", "wb");
    if (!out) return 1;
    std::fprintf(out, "%s\n", folder.c_str());
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 1;
}

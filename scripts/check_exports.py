#!/usr/bin/python3
"""Checks that a shared library exports exactly the functions its public header declares.

    check_exports.py [--install BUILD COMPONENT...] [--cc CC] [--cxx CXX] [--nm NM]
                     [--also NAME]... HEADER LIBRARY

The header's functions are read from the header as a C and as a C++ compiler sees it (the
compiler's preprocessor, then the declarations of the header file itself): those a C program
sees have C linkage and must be exported under their plain names; those only C++ sees must be
exported under their encoded names. --also names further plain-named exports the header does not
declare. Every other name in the library's dynamic symbol table fails the check.

With --install, HEADER and LIBRARY are paths below a temporary prefix into which
`cmake --install BUILD --component COMPONENT` installs each COMPONENT first: the check reads the
files as they are installed.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile


def preprocessed_declarations(compiler, language, header):
    """The text of `header` itself (not what it includes) after preprocessing."""
    command = shlex.split(compiler) + ["-x", language, "-E", "-I", os.path.dirname(header), header]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    keep, lines = False, []
    for line in output.splitlines():
        marker = re.match(r'# \d+ "(.*)"', line)
        if marker:
            keep = marker.group(1) == header
        elif keep:
            lines.append(line)
    return "\n".join(lines)


def without_attributes(text):
    while True:
        start = text.find("__attribute__")
        if start < 0:
            return text
        depth, end = 0, text.index("(", start)
        while True:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
            if depth == 0:
                break
        text = text[:start] + text[end:]


def declared_functions(text):
    """Names of the functions declared at file scope (inside extern "C" blocks too)."""
    text = without_attributes(text)
    names, statement, braces = set(), "", []
    i = 0
    while i < len(text):
        linkage = re.match(r'extern\s*"C"\s*\{', text[i:])
        if linkage:
            braces.append("linkage")
            i += linkage.end()
            continue
        c = text[i]
        i += 1
        if c == "{":
            braces.append("body")
        elif c == "}":
            if braces.pop() == "body" and not any(b == "body" for b in braces) and "(" in statement:
                statement = ""  # an inline definition: nothing to export
        elif c == ";" and not any(b == "body" for b in braces):
            match = re.search(r"([A-Za-z_]\w*)\s*\(", statement)
            if match and not re.match(r"\s*(typedef|static)\b", statement):
                names.add(match.group(1))
            statement = ""
        elif not any(b == "body" for b in braces):
            statement += c
    return names


def exported_symbols(nm, library):
    """(plain names, demangled encoded names) the library defines in its dynamic symbol table."""
    def table(*extra):
        command = [nm, "-D", "--defined-only", *extra, library]
        return subprocess.run(command, check=True, capture_output=True, text=True).stdout.splitlines()

    plain, encoded = set(), set()
    for raw, demangled in zip(table(), table("--demangle")):
        fields = raw.split(maxsplit=2)
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2].split("@")[0]
        # Local names link nothing (MIPS lists some in the dynamic table); 'u' and 'i' are global.
        if kind.islower() and kind not in ("u", "i"):
            continue
        if name.startswith("_Z"):
            encoded.add(demangled.split(maxsplit=2)[2].split("@")[0])
        else:
            plain.add(name)
    return plain, encoded


def check(args, header, library):
    c_names = declared_functions(preprocessed_declarations(args.cc, "c", header))
    cxx_names = declared_functions(preprocessed_declarations(args.cxx, "c++", header)) - c_names
    plain, encoded = exported_symbols(args.nm, library)
    expected_plain = c_names | set(args.also)
    encoded_names = {name.split("(")[0] if "(" in name else name for name in encoded}
    failures = []
    for what, names in (("plain-named functions the header does not declare", plain - expected_plain),
                        ("declared functions not exported under their plain names", expected_plain - plain),
                        ("encoded names the header does not declare", encoded_names - cxx_names),
                        ("declared C++ functions not exported", cxx_names - encoded_names)):
        if names:
            failures.append("%s: %s" % (what, ", ".join(sorted(names))))
    if failures:
        print("%s against %s:\n  %s" % (library, header, "\n  ".join(failures)))
        return 1
    print("%s exports exactly %s's functions: %s" % (
        os.path.basename(library), os.path.basename(header), ", ".join(sorted(plain | encoded))))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--install", nargs="+", metavar=("BUILD", "COMPONENT"))
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--also", action="append", default=[])
    parser.add_argument("header")
    parser.add_argument("library")
    args = parser.parse_args()
    if not args.install:
        return check(args, os.path.abspath(args.header), os.path.abspath(args.library))
    build, components = args.install[0], args.install[1:]
    with tempfile.TemporaryDirectory() as prefix:
        for component in components:
            subprocess.run(["cmake", "--install", build, "--component", component, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
        return check(args, os.path.join(prefix, args.header), os.path.join(prefix, args.library))


if __name__ == "__main__":
    sys.exit(main())

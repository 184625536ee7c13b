"""Which of the host's C API names the module uses, and since when the host has them.

The versions come from the CPython C API documentation that Debian ships with the
build host's Python (package python3.X-doc, reStructuredText sources under
/usr/share/doc/python3.X/html/_sources/c-api). A name is dated by:

- the "versionadded" note of its own entry (``.. c:function::``, ``c:macro``, ...);
- a section's "versionadded" note without names, for the entries of that section
  that carry no note of their own (vectorcallfunc and the vectorcall flag);
- a top-level "versionadded" note that names entries (the exception table's notes);
- a paragraph "In CPython 3.N, ... were available ... under names with a leading
  underscore: ``_PyX`` ..." : each such ``PyX`` became public after 3.N, whatever
  its own note says, while ``_PyX`` is what 3.N has.

Undocumented names have no date and count as older than the board's host: private
ones such as _PyObject_Vectorcall, and the few public ones the documentation leaves
out (PyCMethod_New, new in 3.9, among them). So do PyFloat_Pack2 and its kin (3.11):
the 3.11 note stands in a section that, as the pages are laid out, ends before them.
"""

import re
import subprocess
import sys
from pathlib import Path

BOARD_HOST = (3, 8)

# A C API name as the module writes it: Py..., _Py... (private). numpy's own names
# (PyArray_...) match too; they are undocumented here and so never dated.
NAME = re.compile(r"\b_?Py[A-Za-z0-9_]*")

_ENTRY = re.compile(r"^( *)\.\. (?:c:)?(function|macro|type|var|member|struct|union|data|enum)::\s*(.*)$")
_ADDED = re.compile(r"^( *)\.\. versionadded::\s*(\d+)\.(\d+)(.*)$")
_ROLE = re.compile(r":c:[a-z]+:`~?!?([A-Za-z_][A-Za-z0-9_.]*)(?:\(\))?`")
_ADORNMENT = re.compile(r"^([=\-`:'\"~^_*+#<>.])\1+$")
_LITERAL = re.compile(r"``(_?Py[A-Za-z0-9_]*)``")


def c_api_doc_dir():
    return Path(f"/usr/share/doc/python{sys.version_info[0]}.{sys.version_info[1]}/html/_sources/c-api")


def _indent(line):
    return len(line) - len(line.lstrip(" "))


def _entry_name(signature):
    if "|" in signature:  # a combination of flags, not one name
        return None
    pointer = re.search(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)", signature)  # function pointer type
    if pointer:
        return pointer.group(1)
    head = signature.split("(", 1)[0]
    words = re.findall(r"[A-Za-z_][\w.]*", head)
    return words[-1].rsplit(".", 1)[-1] if words else None


def _block(lines, start, indent):
    """Lines after `start` indented deeper than `indent` (blank lines included)."""
    end = start + 1
    while end < len(lines) and (not lines[end].strip() or _indent(lines[end]) > indent):
        end += 1
    return end


def _headings(lines):
    """Maps the line index of each heading title to its level (per file, by order of first use)."""
    styles, found = [], {}
    for i in range(1, len(lines)):
        under = lines[i].strip()
        title = lines[i - 1]
        if not _ADORNMENT.match(under) or not title.strip() or title[0] == " " or len(under) < len(title.strip()):
            continue
        if _ADORNMENT.match(title.strip()):
            continue
        over = i >= 2 and lines[i - 2].strip() == under
        style = (under[0], over)
        if style not in styles:
            styles.append(style)
        found[i - 1] = styles.index(style)
    return found


def _parse_file(text, dated, later_than):
    lines = text.split("\n")
    headings = _headings(lines)
    sections = []  # stack of (level, id)
    section_note = {}
    entries = []  # (names, own version or None, enclosing section ids)
    top_notes = []
    for i, line in enumerate(lines):
        if i in headings:
            level = headings[i]
            while sections and sections[-1][0] >= level:
                sections.pop()
            sections.append((level, i))
            continue
        entry = _ENTRY.match(line)
        if entry:
            indent = _indent(line)
            signatures = [entry.group(3)]
            j = i + 1
            while j < len(lines) and lines[j].strip() and _indent(lines[j]) > indent and not lines[j].strip().startswith(":"):
                signatures.append(lines[j].strip())
                j += 1
            names = {n for n in map(_entry_name, signatures) if n}
            own = None
            end = _block(lines, i, indent)
            body = [k for k in range(j, end) if lines[k].strip()]
            if body:
                body_indent = _indent(lines[body[0]])
                for k in body:
                    added = _ADDED.match(lines[k])
                    if added and _indent(lines[k]) == body_indent:
                        version = (int(added.group(2)), int(added.group(3)))
                        own = max(own, version) if own else version
            entries.append((names, own, [s for _, s in sections]))
            continue
        added = _ADDED.match(line)
        if added and _indent(line) == 0:
            version = (int(added.group(2)), int(added.group(3)))
            end = _block(lines, i, 0)
            named = set(_ROLE.findall(" ".join([added.group(4)] + lines[i + 1:end])))
            if named:
                top_notes.append((named, version))
            elif sections:
                section_note[sections[-1][1]] = version

    def note(name, version):
        if name not in dated or dated[name] < version:
            dated[name] = version

    for names, own, enclosing in entries:
        version = own or max((section_note[s] for s in enclosing if s in section_note), default=None)
        if version:
            for name in names:
                note(name, version)
    for names, version in top_notes:
        for name in names:
            note(name, version)

    # "In CPython 3.8, the vectorcall API ... available provisionally under names
    # with a leading underscore: ``_PyObject_Vectorcall``, ..."
    for paragraph in re.split(r"\n\s*\n", text):
        flat = " ".join(paragraph.split())
        said = re.match(r"In CPython (\d+)\.(\d+),", flat)
        if not said or "leading underscore" not in flat:
            continue
        version = (int(said.group(1)), int(said.group(2)))
        for literal in _LITERAL.findall(flat):
            public = literal[1:] if literal.startswith("_") else literal
            later_than[public] = max(later_than.get(public, version), version)


def added_versions(doc_dir=None):
    """{name: (major, minor)} of every C API name the documentation dates."""
    doc_dir = Path(doc_dir or c_api_doc_dir())
    dated, later_than = {}, {}
    for path in sorted(doc_dir.glob("*.rst.txt")):
        _parse_file(path.read_text(encoding="utf-8"), dated, later_than)
    for name, version in later_than.items():
        public_in = (version[0], version[1] + 1)
        if dated.get(name, (0, 0)) < public_in:
            dated[name] = public_in
    return dated


def newer_than_board(names, versions):
    """{name: version} of the names the board's host lacks."""
    return {n: versions[n] for n in sorted(names) if versions.get(n, (0, 0)) > BOARD_HOST}


# ---- the module's side ------------------------------------------------------------

_COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_only(source):
    """C/C++ source without comments and string or character literals (lines kept)."""
    def blank(match):
        text = match.group(0)
        return "\n" * text.count("\n") if text[0] == "/" else '""'
    return _COMMENT_OR_TEXT.sub(blank, source)


def imported_symbols(library):
    """The undefined dynamic symbols of a built library that name host C API."""
    out = subprocess.run(["nm", "-D", "--undefined-only", str(library)], check=True,
                         capture_output=True, text=True).stdout
    symbols = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
    return {s for s in symbols if NAME.fullmatch(s)}


def exported_symbols(library):
    """The global symbols a built library defines in its dynamic symbol table (some
    targets, MIPS among them, list local names there too)."""
    out = subprocess.run(["nm", "-D", "--defined-only", str(library)], check=True,
                         capture_output=True, text=True).stdout
    return {fields[-1].split("@")[0] for fields in map(str.split, out.splitlines())
            if len(fields) >= 2 and fields[-2].isupper()}


_GUARD = re.compile(r"^#\s*if\s+PY_VERSION_HEX\s*<\s*(0x[0-9A-Fa-f]{8})\s*$")
_DEFINED = re.compile(r"^(?:static\s+inline\s+[^(;]*?\b(_?Py\w+)\s*\(|#\s*define\s+(_?Py\w+))")


def stand_ins(header_text):
    """{name: (guard, body)} of the names the compatibility header supplies for older
    hosts: guard is the PY_VERSION_HEX below which the block applies, body the code
    of the block (the older host's spelling)."""
    supplied = {}
    lines = code_only(header_text).split("\n")
    i = 0
    while i < len(lines):
        guard = _GUARD.match(lines[i].strip())
        if not guard:
            i += 1
            continue
        end = i + 1
        while end < len(lines) and not re.match(r"^#\s*endif\b", lines[end].strip()):
            if re.match(r"^#\s*(if|el)", lines[end].strip()):
                raise ValueError(f"nested or alternative branch at line {end + 1}: keep each block one plain #if")
            end += 1
        block = lines[i + 1:end]
        body = "\n".join(block)
        for line in block:
            defined = _DEFINED.match(line.strip())
            if defined:
                supplied[defined.group(1) or defined.group(2)] = (int(guard.group(1), 16), body)
        i = end + 1
    return supplied


def includes(source):
    return re.findall(r'^\s*#\s*include\s+"([^"]+)"', source, re.M)


def include_closure(path, roots):
    """Every file of the tree that `path` includes, directly or through others."""
    seen, todo = set(), [Path(path)]
    while todo:
        current = todo.pop()
        if current in seen:
            continue
        seen.add(current)
        for name in includes(current.read_text(encoding="utf-8")):
            for base in [current.parent, *roots]:
                candidate = (base / name).resolve()
                if candidate.is_file():
                    todo.append(candidate)
                    break
    return seen

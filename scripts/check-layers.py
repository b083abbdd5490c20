#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shape of the sources, as architecture/whiteboard.json draws it; any finding fails.

1. Folders layer one way: every `#include "folder/file.h"` of a game or platform source goes to
   its own folder or to one the whiteboard allows it, and the allowed folders form no cycle. A
   source in a folder the whiteboard does not name is a finding too.
2. Each header declares only what its own source defines: a free function or an `extern`
   variable declared in dir/name.h is defined in dir/name.cpp. A header without a source of its
   own is one of three kinds the whiteboard names: a contract (each backend folder's name.cpp
   defines it: platform/terminal.h in platform/posix/terminal.cpp, ...), a folder's header (the
   folder's sources define it: rules/rules.h, one header for the frame steps), or a header that
   defines all it declares itself (types, constants, inline code).

Run from the top of the repository: python3 scripts/check-layers.py [whiteboard]
"""

import json
import os
import re
import subprocess
import sys

WHITEBOARD = sys.argv[1] if len(sys.argv) > 1 else "architecture/whiteboard.json"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\[\[|\]\]|\S')

findings = []


def finding(text):
    findings.append(text)


def tracked_sources(folders):
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--",
                             "*.h", "*.cpp"], check=True,
                            capture_output=True, text=True).stdout.split()
    tops = {folder.split("/")[0] for folder in folders}
    return [path for path in listed if path.split("/")[0] in tops]


def folder_of(path):
    return os.path.dirname(path)


# --- 1. Folders ---------------------------------------------------------------------------------


def check_folders(board, sources):
    allowed = {folder: entry["rests_on"] for folder, entry in board["folders"].items()}
    for folder, below in allowed.items():
        for other in below:
            if other not in allowed:
                finding(f"{WHITEBOARD}: {folder} rests on {other}, which it does not name")
    for path in sources:
        folder = folder_of(path)
        if folder not in allowed:
            finding(f"{path}: its folder {folder} is not on the whiteboard")
            continue
        with open(path, encoding="utf-8") as source:
            text = source.read()
        for line_number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = folder_of(match.group(1))
            if target == folder or target in allowed[folder]:
                continue
            finding(f"{path}:{line_number}: includes {match.group(1)}, but {folder} may rest only "
                    f"on {', '.join(allowed[folder]) or 'nothing'}")
    # The allowed graph itself is acyclic: a depth-first walk finds no folder on its own path.
    state = {}

    def walk(folder, path):
        if state.get(folder) == "done":
            return
        if state.get(folder) == "open":
            cycle = path[path.index(folder):] + [folder]
            finding(f"{WHITEBOARD}: the folders form a cycle: {' -> '.join(cycle)}")
            return
        state[folder] = "open"
        for other in allowed.get(folder, []):
            walk(other, path + [folder])
        state[folder] = "done"

    for folder in allowed:
        walk(folder, [])


# --- 2. Declarations ----------------------------------------------------------------------------


def strip_code(text):
    """The text without comments, string and character literals, and preprocessor lines."""
    out = []
    i = 0
    n = len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            delimiter_end = text.find("(", i)
            delimiter = text[i + 2:delimiter_end]
            end = text.find(")" + delimiter + '"', delimiter_end)
            i = n if end < 0 else end + len(delimiter) + 2
            out.append(" STRING ")
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(" STRING " if c == '"' else " 0 ")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statements(tokens, i=0, container="", anonymous=False):
    """Yields (tokens, container, anonymous) for each statement at namespace scope; a brace group
    in a statement stands as the one token '{}'. Named namespaces and extern "C" blocks are
    opened; an anonymous namespace is opened with anonymous set (nothing in it has linkage)."""
    current = []
    while i < len(tokens):
        token = tokens[i]
        if token == "}":
            return i + 1
        if token == ";":
            if current:
                yield current, container, anonymous
            current = []
            i += 1
            continue
        if token == "{":
            opens_namespace = "namespace" in current[:2] and "(" not in current and "=" not in current
            opens_extern_c = current[:2] == ["extern", "STRING"]
            if opens_namespace or opens_extern_c:
                inner_anonymous = anonymous or (opens_namespace and current[-1] == "namespace")
                name = container
                if opens_namespace and current[-1] != "namespace":
                    name = container + "".join(current[current.index("namespace") + 1:]) + "::"
                i = yield from statements(tokens, i + 1, name, inner_anonymous)
                current = []
                continue
            # Skip the group; a function's body ends its statement.
            depth = 0
            while i < len(tokens):
                if tokens[i] == "{":
                    depth += 1
                elif tokens[i] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
            is_function = "(" in current and "=" not in current[:current.index("(")] and \
                current[0] not in ("struct", "class", "union", "enum")
            current.append("{}")
            if is_function:
                yield current, container, anonymous
                current = []
            continue
        current.append(token)
        i += 1
    if current:
        yield current, container, anonymous
    return i


def without_attributes(statement):
    out = []
    depth = 0
    for token in statement:
        if token == "[[":
            depth += 1
        elif token == "]]":
            depth -= 1
        elif depth == 0:
            out.append(token)
    return out


NOT_DECLARATIONS = {"using", "typedef", "static_assert", "template", "friend", "struct", "class",
                    "union", "enum", "namespace"}


def declared_name(statement):
    """('function' or 'variable', qualified name) for a declaration a header leaves to a source,
    or None."""
    statement = without_attributes(statement)
    if not statement or statement[0] in NOT_DECLARATIONS or "{}" in statement:
        return None
    if statement[0] == "extern":
        cut = [k for k, t in enumerate(statement) if t in ("=", "[")]
        head = statement[:cut[0]] if cut else statement
        return "variable", head[-1]
    if statement[0] in ("constexpr", "inline", "static"):
        return None
    if "(" in statement:
        paren = statement.index("(")
        if "=" in statement[:paren] or paren == 0:
            return None
        name = statement[paren - 1]
        if paren >= 2 and statement[paren - 2] == "operator":
            return None
        if not re.match(r"[A-Za-z_]\w*$", name):
            return None
        return "function", name
    return None


def defined_names(statement, container, anonymous):
    """Names a source's statement defines with external linkage."""
    statement = without_attributes(statement)
    if anonymous or not statement or statement[0] in NOT_DECLARATIONS - {"template"}:
        return set()
    if statement[0] in ("extern", "static", "using", "typedef", "static_assert"):
        return set()
    names = set()
    if statement[-1] == "{}" and "(" in statement:
        paren = statement.index("(")
        if paren > 0:
            name = statement[paren - 1]
            # A qualified definition (Class::member, ns::f) defines no free function of ours.
            if paren < 2 or statement[paren - 2] != "::":
                names.add(container + name)
        return names
    if "(" in statement:
        paren = statement.index("(")
        stops = [k for k, t in enumerate(statement) if t in ("=", "[", "{}")]
        if not stops or stops[0] > paren:
            return names  # a declaration of a function, not a definition
    stops = [k for k, t in enumerate(statement) if t in ("=", "[", "{}")]
    head = statement[:stops[0]] if stops else statement
    if len(head) >= 2 and re.match(r"[A-Za-z_]\w*$", head[-1]):
        names.add(container + head[-1])
    return names


def parse(path):
    with open(path, encoding="utf-8") as source:
        tokens = TOKEN.findall(strip_code(source.read()))
    return list(statements(tokens))


def header_declarations(path):
    found = []
    for statement, container, anonymous in parse(path):
        if anonymous:
            continue
        named = declared_name(statement)
        if named:
            found.append((named[0], container + named[1]))
    return found


def source_definitions(path):
    names = set()
    for statement, container, anonymous in parse(path):
        names |= defined_names(statement, container, anonymous)
    return names


def check_declarations(board, sources):
    present = set(sources)
    contracts = set(board.get("contracts", []))
    folder_headers = set(board.get("folder_headers", []))
    backends = board.get("backends", [])
    definitions = {}

    def defined_in(path):
        if path not in definitions:
            definitions[path] = source_definitions(path)
        return definitions[path]

    for header in (p for p in sources if p.endswith(".h")):
        declared = header_declarations(header)
        own = header[:-2] + ".cpp"
        name = os.path.basename(own)
        if own in present:
            places = [[own]]
            said = own
        elif header in contracts:
            implementers = [f"{folder}/{name}" for folder in backends
                            if f"{folder}/{name}" in present]
            if not implementers:
                finding(f"{header}: a contract no backend folder has a {name} for")
                continue
            places = [[path] for path in implementers]
            said = None
        elif header in folder_headers:
            folder = folder_of(header)
            places = [[p for p in sources if p.endswith(".cpp") and folder_of(p) == folder]]
            said = f"the sources of {folder}/"
        else:
            places = [[]]
            said = None
        for kind, declared_as in declared:
            for place in places:
                if any(declared_as in defined_in(path) for path in place):
                    continue
                if not place:
                    finding(f"{header}: declares the {kind} {declared_as}, but has no source of "
                            f"its own ({own}) and the whiteboard names it neither a contract nor "
                            "a folder's header")
                else:
                    where = said or place[0]
                    finding(f"{header}: declares the {kind} {declared_as}, which {where} does "
                            "not define")


def main():
    with open(WHITEBOARD, encoding="utf-8") as board_file:
        board = json.load(board_file)
    sources = tracked_sources(board["folders"].keys())
    check_folders(board, sources)
    check_declarations(board, sources)
    for text in findings:
        print(text, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Groups the units of one program for a unity build, so that no two units whose
file-local names could meet share a group.

    scripts/unity_groups.py <group size> <source>...

Prints one line per source, "<group number> <source>"; a source that fits no
group beside another prints nothing and compiles alone. Each unit goes into the
first group with room that it does not clash with: two units clash when one
declares a name at namespace scope (or a macro it does not undefine) that the
other spells anywhere, itself or in the test headers it includes. A unit that
declares, at global scope or in an unnamed namespace there, a name some header
of the project declares at global scope compiles alone: another unit may bring
that header in.
Reading names this way is rough but errs towards clashes; what it misses shows
as a compile error of the unity source, and the unit named there can be kept
out with SKIP_UNITY_BUILD_INCLUSION."""

import pathlib
import re
import sys

# Comments, raw strings, strings and characters, each as one match.
LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
DIRECTIVE = re.compile(r'^[ \t]*#[^\n]*(?:\\\n[^\n]*)*', re.M)
TOKEN = re.compile(r'[A-Za-z_]\w*|::|[{}();=\[\]<>:,]')
KEYWORDS = set("""alignas alignof asm auto bool break case catch char char8_t class const constexpr consteval
constinit const_cast continue decltype default delete do double dynamic_cast else enum explicit export extern
false final float for friend goto if inline int long mutable namespace new noexcept nullptr operator override
private protected public register reinterpret_cast return short signed sizeof static static_assert static_cast
struct switch template this thread_local throw true try typedef typeid typename union unsigned using virtual
void volatile while std""".split())


def declared_name(stmt):
    """The name a declaration at namespace scope introduces (None if unsure)."""
    if stmt[:1] == ["template"]:
        depth = 0
        for i, tok in enumerate(stmt):
            if tok == "<":
                depth += 1
            elif tok == ">":
                depth -= 1
                if depth == 0:
                    stmt = stmt[i + 1:]
                    break
    if not stmt:
        return None
    for i, tok in enumerate(stmt):
        if tok in ("struct", "class", "enum", "union"):
            rest = [t for t in stmt[i + 1:] if t not in ("class", "struct")]
            if rest and re.match(r"[A-Za-z_]", rest[0]) and rest[0] not in KEYWORDS:
                return rest[0]
            return None
    if stmt[0] == "using":
        return stmt[1] if len(stmt) > 2 and stmt[2] == "=" else None
    name, depth = None, 0
    for tok in stmt:
        if tok == "<":
            depth += 1
        elif tok == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and tok in ("(", "=", "[", "{", ":"):
            break
        elif depth == 0 and re.match(r"[A-Za-z_]", tok) and tok not in KEYWORDS:
            name = tok
    # A macro call at namespace scope (a test or fuzz target) declares nothing of its own.
    if name and "(" in stmt and re.fullmatch(r"[A-Z0-9_]+", name):
        return None
    return name


def read_unit(path):
    """(every identifier the unit spells, the names it declares at namespace
    scope, those of them that unqualified names at global scope find)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    own = set(re.findall(r"^[ \t]*#[ \t]*define[ \t]+(\w+)", text, re.M))
    own -= set(re.findall(r"^[ \t]*#[ \t]*undef[ \t]+(\w+)", text, re.M))
    visible = set(own)
    code = DIRECTIVE.sub("", LITERAL.sub(lambda m: " " if m.group(0).startswith("/") else '""', text))
    tokens = TOKEN.findall(code)
    spelled = {t for t in tokens if re.match(r"[A-Za-z_]", t)}
    scopes = []  # "unnamed", "named" or "other" for each open brace
    stmt = []

    def declare():
        if stmt and all(s in ("unnamed", "named") for s in scopes):
            name = declared_name(stmt)
            if name:
                own.add(name)
                if "named" not in scopes:
                    visible.add(name)

    for tok in tokens:
        if tok == "{":
            head = stmt[1:] if stmt[:1] == ["inline"] else stmt
            if head[:1] == ["namespace"]:
                scopes.append("unnamed" if len(head) == 1 else "named")
            elif head[:2] == ["extern", '""']:
                scopes.append("unnamed")
            else:
                declare()
                scopes.append("other")
            stmt = []
        elif tok == "}":
            if scopes:
                scopes.pop()
            stmt = []
        elif tok == ";":
            declare()
            stmt = []
        else:
            stmt.append(tok)
    return spelled, own, visible


def header_names(root):
    """The names the project's headers declare at global scope."""
    names = set()
    for header in pathlib.Path(root).rglob("*.h"):
        names |= read_unit(header)[2]
    return names


SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.M)


def test_headers(path, seen):
    """The headers of the tests' own (under src/test) that path includes, transitively."""
    with open(path, encoding="utf-8", errors="replace") as f:
        names = INCLUDE.findall(f.read())
    for name in names:
        for candidate in (SRC / name, pathlib.Path(path).parent / name):
            candidate = candidate.resolve()
            if candidate.is_file() and (SRC / "test") in candidate.parents:
                if candidate not in seen:
                    seen.add(candidate)
                    test_headers(candidate, seen)
                break
    return seen


def main():
    size = int(sys.argv[1])
    sources = sys.argv[2:]
    headers = {}
    units = {}
    for src in sources:
        spelled, own, visible = read_unit(src)
        for header in test_headers(src, set()):
            if header not in headers:
                headers[header] = read_unit(header)[0]
            spelled = spelled | headers[header]
        units[src] = (spelled, own, visible)
    declared = header_names(SRC)
    groups = []
    for src in sources:
        spelled, own, visible = units[src]
        if visible & declared:
            continue
        for group in groups:
            if len(group) < size and not any(own & units[o][0] or units[o][1] & spelled for o in group):
                group.append(src)
                break
        else:
            groups.append([src])
    for number, group in enumerate(groups):
        if len(group) > 1:
            for src in group:
                print(number, src)


if __name__ == "__main__":
    main()

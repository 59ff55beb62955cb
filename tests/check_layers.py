#!/usr/bin/env python3
"""Checks the project's library graph: model <- io <- app <- {cli, ui}.

- A quoted include names a file of its own folder ("UFunc.h") or, written
  from the project root, a file of a folder its library may depend on
  ("model/UFunc.h") or of another folder of its own library
  ("app/FarmSession.h" from app/batch/); the file must exist.
- The model, io and app libraries use no Qt.
- Every source file of a library folder is named in that folder's
  CMakeLists.txt, and no CMakeLists.txt collects sources by glob.
Prints every breach and exits 1 when there is one.
"""
import pathlib
import re
import sys

# folder -> folders it may include from
ALLOWED = {
    "model": set(),
    "io": {"model"},
    "app": {"model", "io"},
    "cli": {"model", "io", "app"},
    "ui": {"model", "io", "app"},
    "digitiser": set(),
    "tools": {"model", "io"},
    "python": {"model", "io", "app"},
}
NO_QT = {"model", "io", "app"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for folder, allowed in ALLOWED.items():
        base = root / folder
        if not base.is_dir():
            continue
        sources = sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp") and p.is_file())
        for src in sources:
            own = src.parent.relative_to(root).as_posix()
            for kind, name in INCLUDE.findall(src.read_text(encoding="utf-8")):
                where = f"{src.relative_to(root)}: #include {name}"
                if kind == "<":
                    if folder in NO_QT and re.match(r"Q[A-Za-z]", name):
                        problems.append(f"{where}: {folder}/ must not use Qt")
                    continue
                if "/" not in name:
                    if not (src.parent / name).exists():
                        problems.append(f"{where}: no such file in {own}/")
                    continue
                top = name.split("/", 1)[0]
                if name.rsplit("/", 1)[0] == own:
                    problems.append(f"{where}: a file of the same folder: include it by its name alone")
                elif top != folder and top not in allowed:
                    problems.append(f"{where}: {folder}/ may not depend on {top}/")
                elif not (root / name).exists():
                    problems.append(f"{where}: no such file")
        cmake = base / "CMakeLists.txt"
        listed = cmake.read_text(encoding="utf-8") if cmake.exists() else ""
        for src in sources:
            listed_as = src.relative_to(base).as_posix()
            if src.suffix == ".cpp" and not re.search(rf"(^|[\s(]){re.escape(listed_as)}([\s)]|$)", listed, re.M):
                problems.append(f"{src.relative_to(root)}: not listed in {folder}/CMakeLists.txt")
    for cmake in root.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(root).parts[:1]:
            continue
        if re.search(r"file\s*\(\s*GLOB", cmake.read_text(encoding="utf-8"), re.I):
            problems.append(f"{cmake.relative_to(root)}: collects sources by glob")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root)
    for p in problems:
        print(p)
    print(f"layers: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""What ./scripts/try installs (install-deps --run), judged on this machine,
where scripts/check has installed every set: it is part of what check
installs; neither it nor any package it depends on is one only the tests need
(test-only-packages); and the packages that own what the build finds, as try
configures it (every find_package, pkg_check_modules and find_program of the
project's own CMake files, and the compiler, ninja and cmake), and what the
program and the demo need to run (Qt's platform plugins for X11 and Wayland,
python3 for the receiver) come with it or with a minimal Debian system.

Dependencies are followed through the packages installed here, the first
installed choice of each alternative. check_try_clean_system shows the same
on a fresh system, with root and the network; this needs neither.
    check_try_set.py SOURCE_DIR OUTPUT_DIR
"""

import glob
import json
import os
import re
import subprocess
import sys

SOURCE, OUTPUT = (os.path.realpath(p) for p in sys.argv[1:3])
HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def install_deps_set(name):
    out = subprocess.run([os.path.join(SOURCE, "scripts", "install-deps"), "--" + name, "--print"],
                         check=True, capture_output=True, text=True).stdout
    return out.split()


def installed_packages():
    """Installed package -> (essential or required, [[alternatives], ...], [provided names])."""
    fmt = "${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Pre-Depends}\t${Depends}\t${Provides}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fmt], check=True, capture_output=True,
                         text=True).stdout
    names = lambda field: [re.sub(r"\s*\(.*?\)|:\w+$", "", alt.strip())
                           for alt in field.split("|") if alt.strip()]
    packages = {}
    for line in out.splitlines():
        status, name, essential, priority, pre, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        groups = [names(g) for g in (pre + "," + depends).split(",") if g.strip()]
        provided = [n for g in provides.split(",") for n in names(g)]
        base = essential == "yes" or priority == "required"
        packages[name] = (base, groups, provided)
    return packages


def closure(roots, packages):
    """Every package roots bring, each with the package that brought it (None for a root)."""
    providers = {}
    for name, (_, _, provided) in sorted(packages.items()):
        for virtual in provided:
            providers.setdefault(virtual, name)
    brought = {}
    todo = []
    for root in roots:
        if root not in packages:
            fail("%s is not installed here: run scripts/install-deps first" % root)
        elif root not in brought:
            brought[root] = None
            todo.append(root)
    while todo:
        name = todo.pop()
        for group in packages[name][1]:
            choice = next((alt for alt in group if alt in packages), None)
            choice = choice or next((providers[alt] for alt in group if alt in providers), None)
            if choice and choice not in brought:
                brought[choice] = name
                todo.append(choice)
    return brought


def chain(name, brought):
    links = [name]
    while brought.get(links[-1]):
        links.append(brought[links[-1]])
    return " <- ".join(links)


def owners(path):
    """The packages that own path (or, for a folder, its package configuration file)."""
    if os.path.isdir(path):
        base = os.path.basename(path)
        configs = [os.path.join(path, base[:-4] + c) for c in ("Config.cmake", "-config.cmake")]
        configs = [c for c in configs if os.path.isfile(c)]
        path = configs[0] if configs else path
    real = os.path.realpath(path)
    # With /bin a link to /usr/bin, the package database may name either.
    unmerged = re.sub(r"^/usr/(?=(s?bin|lib)/)", "/", real)
    for candidate in dict.fromkeys((real, path, unmerged)):
        out = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True).stdout
        found = [p.split(":")[0].strip()
                 for line in out.splitlines() if not line.startswith("diversion")
                 for p in line.rsplit(": ", 1)[0].split(",")]
        if found:
            return found
    return []


def build_needs():
    """(what, path) for everything the build finds, configured as scripts/try configures it."""
    build = os.path.join(OUTPUT, "build")
    trace = os.path.join(OUTPUT, "trace.json")
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DORVICAP_TESTS=OFF",
                    "-DORVICAP_BENCH=OFF", "--fresh", "--trace-expand", "--trace-format=json-v1",
                    "--trace-redirect=" + trace], check=True, stdout=subprocess.DEVNULL)
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"([^#/][^:=]*):[A-Z]+=(.*)", line.rstrip("\n"))
            if m:
                cache[m.group(1)] = m.group(2)
    needs = [("the C++ compiler", cache["CMAKE_CXX_COMPILER"]),
             ("the C compiler", cache["CMAKE_C_COMPILER"]),
             ("the build tool", cache["CMAKE_MAKE_PROGRAM"]),
             ("cmake", cache["CMAKE_COMMAND"])]
    keywords = {"REQUIRED", "QUIET", "CONFIG", "NO_MODULE", "MODULE", "EXACT", "OPTIONAL_COMPONENTS",
                "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH"}
    with open(trace) as f:
        calls = [json.loads(line) for line in f]
    for call in calls:
        where = call.get("file", "")
        if not where.startswith(SOURCE + os.sep) or where.startswith(build + os.sep):
            continue
        cmd, args = call.get("cmd", "").lower(), call.get("args", [])
        what = "%s(%s) at %s:%d" % (cmd, " ".join(args), os.path.relpath(where, SOURCE), call["line"])
        if cmd == "find_package":
            name = args[0]
            if name == "PkgConfig":
                keys = ["PKG_CONFIG_EXECUTABLE"]
            else:
                keys = [name + "_DIR"]
                if "COMPONENTS" in args:
                    rest = args[args.index("COMPONENTS") + 1:]
                    for comp in rest:
                        if comp in keywords:
                            break
                        keys.append(name + comp + "_DIR")
            for key in keys:
                if key not in cache or cache[key].endswith("NOTFOUND"):
                    fail("%s: no cache entry %s tells what it found" % (what, key))
                else:
                    needs.append((what, cache[key]))
        elif cmd == "pkg_check_modules":
            for module in args[1:]:
                if module in keywords:
                    continue
                module = re.split(r"[<>=]", module)[0]
                pc = subprocess.run([cache["PKG_CONFIG_EXECUTABLE"], "--path", module],
                                    capture_output=True, text=True).stdout.strip()
                if pc:
                    needs.append((what, pc))
                else:
                    fail("%s: pkg-config knows no %s here" % (what, module))
        elif cmd == "find_program":
            value = cache.get(args[0], "")
            if not value or value.endswith("NOTFOUND"):
                fail("%s: nothing found" % what)
            else:
                needs.append((what, value))
    return needs


def run_needs():
    needs = [("the local receiver's python3", "/usr/bin/python3")]
    for plugin, what in (("libqxcb.so", "Qt's X11 platform plugin"),
                         ("libqwayland-generic.so", "Qt's Wayland platform plugin")):
        found = glob.glob("/usr/lib/*/qt6/plugins/platforms/" + plugin)
        if found:
            needs.append((what, found[0]))
        else:
            fail("%s (%s) is not installed here" % (what, plugin))
    return needs


def main():
    os.makedirs(OUTPUT, exist_ok=True)
    sets = {name: install_deps_set(name) for name in ("run", "package", "all")}
    print("install-deps --run: " + " ".join(sets["run"]))
    for small, big in (("run", "package"), ("package", "all")):
        missing = sorted(set(sets[small]) - set(sets[big]))
        if missing:
            fail("--%s has what --%s lacks: %s" % (small, big, " ".join(missing)))

    packages = installed_packages()
    brought = closure(sets["run"], packages)
    print("they bring %d packages on this machine" % len(brought))
    with open(os.path.join(HERE, "test-only-packages")) as f:
        patterns = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    test_only = re.compile("|".join("(?:%s)" % p for p in patterns))
    for name in sorted(brought):
        if test_only.fullmatch(name):
            fail("a package only the tests need: " + chain(name, brought))

    base = [name for name, (required, _, _) in packages.items() if required]
    covered = closure(sets["run"] + base, packages)
    for what, path in build_needs() + run_needs():
        found = owners(path)
        came = [p for p in found if p in covered]
        if came:
            how = chain(came[0], covered) if came[0] in brought else came[0] + " (a minimal system's)"
            print("ok  %s: %s from %s" % (what, path, how))
        elif found:
            fail("%s: %s comes from %s, which --run does not bring" % (what, path, ", ".join(found)))
        else:
            fail("%s: no package owns %s" % (what, path))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

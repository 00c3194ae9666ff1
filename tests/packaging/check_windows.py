#!/usr/bin/env python3
"""Checks the Windows program as users get it.

    check_windows.py header --objdump OBJDUMP --exe kloverta.exe [--config CONFIG]
        the PE header: Windows 7 (6.1) as the oldest system and subsystem,
        large-address-aware, a GUI program; and every import exists on
        Windows 7: only DLLs that it has, and none of the functions that
        came after it. A Release (or MinSizeRel) build is stripped.
    check_windows.py zip --objdump OBJDUMP --exe kloverta.exe --cmake CMAKE
                         --script windows-zip.cmake --strip STRIP
                         --readme README --license LICENSE --work DIR
        makes the zip as the build's target does, and checks what is in it:
        the stripped program (the same header and imports), README.txt and
        LICENSE.txt as Windows texts.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

# The oldest Windows the program runs on.
MINIMUM = (6, 1)

# DLLs of Windows 7 that the program may import from. A DLL missing here is
# either newer (the api-ms-win-* sets, the universal C runtime) or a
# dependency nobody meant to add.
ALLOWED_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleacc.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "urlmon.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "wininet.dll", "ws2_32.dll",
}

# Functions of those DLLs that Windows 7 lacks (Windows 8 and later), among
# those a program like this one, its C++ runtime or a toolchain update could
# come to import.
NEWER_THAN_WINDOWS_7 = {
    "kernel32.dll": {
        "AddDllDirectory", "CopyFile2", "CreateFile2", "CreateFileMappingFromApp", "DiscardVirtualMemory",
        "EnterSynchronizationBarrier", "GetCurrentPackageFamilyName", "GetCurrentPackageId",
        "GetCurrentPackagePath", "GetCurrentThreadStackLimits", "GetFileInformationByName",
        "GetOverlappedResultEx", "GetPackageFamilyName", "GetProcessMitigationPolicy",
        "GetSystemCpuSetInformation", "GetSystemTimePreciseAsFileTime", "GetTempPath2A", "GetTempPath2W",
        "GetThreadDescription", "InitializeSynchronizationBarrier", "MapViewOfFileFromApp",
        "OfferVirtualMemory", "PrefetchVirtualMemory", "QueryUnbiasedInterruptTimePrecise",
        "ReclaimVirtualMemory", "RemoveDllDirectory", "SetDefaultDllDirectories", "SetProcessMitigationPolicy",
        "SetThreadDescription", "VirtualAlloc2", "WaitOnAddress", "WakeByAddressAll", "WakeByAddressSingle",
        "CreateRemoteThreadEx2", "GetSystemTimeAdjustmentPrecise",
    },
    "user32.dll": {
        "AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual", "EnableMouseInPointer",
        "EnableNonClientDpiScaling", "GetAwarenessFromDpiAwarenessContext", "GetDpiForSystem",
        "GetDpiForWindow", "GetPointerInfo", "GetPointerType", "GetSystemMetricsForDpi",
        "GetThreadDpiAwarenessContext", "GetWindowDpiAwarenessContext", "IsMouseInPointerEnabled",
        "LogicalToPhysicalPointForPerMonitorDPI", "PhysicalToLogicalPointForPerMonitorDPI",
        "RegisterPointerInputTarget", "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
        "SystemParametersInfoForDpi",
    },
    "ole32.dll": {"CoDecodeProxy", "CoIncrementMTAUsage", "CoDecrementMTAUsage", "RoGetAgileReference"},
    "advapi32.dll": {"EnumerateTraceGuidsEx", "GetAppContainerNamedObjectPath"},
    "gdi32.dll": {"D3DKMTEnumAdapters2"},
    "comctl32.dll": {"SetWindowSubclassForDpi"},
    "uxtheme.dll": {"GetThemeMetricForDpi", "OpenThemeDataForDpi"},
    "shell32.dll": {"SHGetDpiForMonitor"},
}


class Failed(Exception):
    pass


def objdump(tool, args, exe):
    result = subprocess.run([tool, *args, exe], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failed("%s %s failed: %s" % (tool, " ".join(args), result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def header_fields(text):
    fields = {}
    for line in text.splitlines():
        m = re.match(r"^(\w+)\s+([0-9a-fA-Fx]+)\s*(\(.*\))?\s*$", line)
        if m:
            fields[m.group(1)] = m.group(2)
    flags = set()
    block = re.search(r"^Characteristics 0x[0-9a-f]+\n((?:\t.*\n)*)", text, re.M)
    if block:
        flags = {line.strip() for line in block.group(1).splitlines()}
    return fields, flags


def imports(text):
    """{dll: [function, ...]} of the import tables, DLL names in lower case."""
    table = {}
    dll = None
    for line in text.splitlines():
        m = re.match(r"^\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            table.setdefault(dll, [])
            continue
        m = re.match(r"^\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if m and dll:
            table[dll].append(m.group(1))
            continue
        m = re.match(r"^\t[0-9a-f]+\s+<none>\s+([0-9a-f]+)", line)
        if m and dll:  # by ordinal
            table[dll].append("#%d" % int(m.group(1), 16))
    return table


def check_header(tool, exe, problems):
    text = objdump(tool, ["-p"], exe)
    fields, flags = header_fields(text)
    want = {"MajorOSystemVersion": MINIMUM[0], "MinorOSystemVersion": MINIMUM[1],
            "MajorSubsystemVersion": MINIMUM[0], "MinorSubsystemVersion": MINIMUM[1]}
    for name, value in want.items():
        got = fields.get(name)
        if got is None or int(got, 16 if got.startswith("0x") else 10) != value:
            problems.append("%s is %s, not %d" % (name, got, value))
    if fields.get("Magic") != "010b":
        problems.append("not a 32-bit (PE32) program: Magic %s" % fields.get("Magic"))
    if fields.get("Subsystem") is None or int(fields["Subsystem"], 16) != 2:
        problems.append("not a Windows GUI program: Subsystem %s" % fields.get("Subsystem"))
    if "large address aware" not in flags:
        problems.append("not large-address-aware: characteristics %s" % sorted(flags))

    table = imports(text)
    if not table.get("kernel32.dll"):
        problems.append("no imports found: the objdump output was not understood")
    for dll, functions in sorted(table.items()):
        if dll not in ALLOWED_DLLS:
            problems.append("imports from %s, which Windows 7 lacks or the program should not need: %s" %
                            (dll, ", ".join(functions[:5])))
            continue
        newer = sorted(set(functions) & NEWER_THAN_WINDOWS_7.get(dll, set()))
        if newer:
            problems.append("imports from %s what came after Windows 7: %s" % (dll, ", ".join(newer)))
    return table


def check_stripped(tool, exe, problems):
    sections = objdump(tool, ["-h"], exe)
    debug = sorted(set(re.findall(r"\s(\.debug\w*)\s", sections)))
    if debug:
        problems.append("not stripped: sections %s" % ", ".join(debug))
    if "no symbols" not in objdump(tool, ["-t"], exe):
        problems.append("not stripped: it has a symbol table")


def check_text(data, name, problems, bom, words):
    if bom != data.startswith(b"\xef\xbb\xbf"):
        problems.append("%s: a byte-order mark is %s" % (name, "missing" if bom else "unexpected"))
    body = data[3:] if bom else data
    if body.count(b"\n") == 0 or body.count(b"\n") != body.count(b"\r\n"):
        problems.append("%s: not Windows line ends" % name)
    text = body.decode("utf-8", errors="replace")
    for word in words:
        if word not in text:
            problems.append("%s does not say %r" % (name, word))


def zip_check(args, problems):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    package = os.path.join(work, "kloverta-win32.zip")
    made = subprocess.run([args.cmake, "-DEXE=" + args.exe, "-DSTRIP=" + args.strip, "-DREADME=" + args.readme,
                           "-DLICENSE=" + args.license, "-DOUTPUT=" + package, "-P", args.script],
                          capture_output=True, timeout=120)
    if made.returncode != 0:
        raise Failed("the zip was not made: " + made.stderr.decode(errors="replace"))
    with zipfile.ZipFile(package) as archive:
        names = sorted(archive.namelist())
        if names != ["LICENSE.txt", "README.txt", "kloverta.exe"]:
            problems.append("the zip holds %s" % names)
            return
        unpacked = os.path.join(work, "unpacked")
        archive.extractall(unpacked)
    exe = os.path.join(unpacked, "kloverta.exe")
    check_stripped(args.objdump, exe, problems)
    shipped = check_header(args.objdump, exe, problems)
    built = imports(objdump(args.objdump, ["-p"], args.exe))
    if shipped != built:
        problems.append("the zipped program imports other functions than the built one")
    with open(os.path.join(unpacked, "README.txt"), "rb") as f:
        check_text(f.read(), "README.txt", problems, True, ["kloverta.exe", "Windows 7", "LICENSE.txt"])
    with open(os.path.join(unpacked, "LICENSE.txt"), "rb") as f:
        check_text(f.read(), "LICENSE.txt", problems, False, ["MIT License", "Permission is hereby granted"])
    print("zip: %s, program %d bytes (built: %d)" % (", ".join(names), os.path.getsize(exe),
                                                     os.path.getsize(args.exe)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("header", "zip"))
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    for name in ("cmake", "script", "strip", "readme", "license", "work", "config"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    problems = []
    try:
        if args.what == "header":
            table = check_header(args.objdump, args.exe, problems)
            if args.config in ("Release", "MinSizeRel"):
                check_stripped(args.objdump, args.exe, problems)
            print("imports: " + ", ".join("%s (%d)" % (dll, len(f)) for dll, f in sorted(table.items())))
        else:
            zip_check(args, problems)
    except Failed as failure:
        problems.append(str(failure))
    for problem in problems:
        print("FAIL " + problem)
    print("ok" if not problems else "%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the Windows program as users get it.

    check_windows.py header --objdump OBJDUMP --exe kloverta.exe [--config CONFIG]
        the PE header: Windows 7 (6.1) as the oldest system and subsystem,
        large-address-aware, a GUI program; and every import exists on
        Windows 7: only DLLs that it has, and none of the functions that
        came after it. A Release (or MinSizeRel) build is stripped.
    check_windows.py resources --objdump OBJDUMP --wrestool WRESTOOL --exe kloverta.exe
                               --version VERSION --license LICENSE
        what Explorer shows of the program: the icon at 16, 24, 32, 48 and 256
        pixels (the 256 one PNG-compressed), the version information in
        Russian (0x0419, code page 1251) with every field and the project's
        version, and the manifest (common controls 6, the Windows versions
        from 7 to 11, DPI awareness).
    check_windows.py zip --objdump OBJDUMP --exe kloverta.exe --cmake CMAKE
                         --script windows-zip.cmake --strip STRIP --version VERSION
                         --readme README --license LICENSE --work DIR
        makes the zip as the build's target does, and checks what is in it:
        one folder, kloverta-VERSION-win32, with the stripped program (the
        same header and imports), README.txt and LICENSE.txt as Windows texts.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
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


# The icon's images, from the small icons to Explorer's extra-large view.
ICON_SIZES = [16, 24, 32, 48, 256]
VERSION_FIELDS = ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                  "OriginalFilename", "ProductName", "ProductVersion")
# The manifest's supportedOS identifiers.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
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


def resource(wrestool, exe, kind, raw=True):
    """The resources of one type, as wrestool gives them: each in a file of
    its own, read back as {name: bytes}."""
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run([wrestool, "-x", "--type=%s" % kind, *(["--raw"] if raw else []), "-o", out, exe],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            raise Failed("wrestool --type=%s failed: %s" % (kind, result.stderr.decode(errors="replace")))
        found = {}
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                found[name] = f.read()
        return found


def check_icon(wrestool, exe, problems):
    icons = resource(wrestool, exe, 14, raw=False)  # the icon group, written back as an .ico file
    if len(icons) != 1:
        problems.append("the program has %d icons, not one" % len(icons))
        return
    data = next(iter(icons.values()))
    count = struct.unpack("<HHH", data[:6])[2]
    images = {}
    for n in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * n:22 + 16 * n])
        image = data[offset:offset + size]
        png = image.startswith(b"\x89PNG\r\n\x1a\n")
        if png:
            width, height = struct.unpack(">II", image[16:24])
        else:
            width, height = struct.unpack("<ii", image[4:12])
            height //= 2  # the bitmap and its mask
        images[width] = (height, bits, png)
    if sorted(images) != ICON_SIZES:
        problems.append("the icon's images are %s pixels, not %s" % (sorted(images), ICON_SIZES))
    for width, (height, bits, png) in sorted(images.items()):
        if height != width or bits != 32 or png != (width == 256):
            problems.append("the icon's %d-pixel image is %dx%d, %d bits, %s" %
                            (width, width, height, bits, "PNG" if png else "a bitmap"))
    print("icon: " + ", ".join("%d%s" % (w, " (PNG)" if images[w][2] else "") for w in sorted(images)))


def version_strings(data):
    """{(block, name): value} of the StringFileInfo, and the Translation pairs."""
    def node(at):
        length, value_length, kind = struct.unpack("<HHH", data[at:at + 6])
        end_key = at + 6
        while data[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        key = data[at + 6:end_key].decode("utf-16-le")
        value_at = (end_key + 2 + 3) & ~3
        return key, length, value_length, kind, value_at

    def children(start, end):
        at = (start + 3) & ~3
        while at < end:
            key, length, value_length, kind, value_at = node(at)
            if length == 0:
                break
            yield at, key, length, value_length, kind, value_at
            at = (at + length + 3) & ~3

    key, length, value_length, _, value_at = node(0)
    strings, translations = {}, []
    for at, k, ln, _, _, v_at in children(value_at + value_length, length):
        if k == "StringFileInfo":
            for b_at, block, b_len, _, _, b_val in children(v_at, at + ln):
                for _, name, _, v_len, _, s_at in children(b_val, b_at + b_len):
                    strings[(block, name)] = data[s_at:s_at + 2 * v_len].decode("utf-16-le").rstrip("\0")
        elif k == "VarFileInfo":
            for _, var, _, v_len, _, t_at in children(v_at, at + ln):
                if var == "Translation":
                    translations += [struct.unpack("<HH", data[t_at + i:t_at + i + 4]) for i in range(0, v_len, 4)]
    return strings, translations


def check_version(wrestool, exe, version, licence, problems):
    found = resource(wrestool, exe, 16)
    if len(found) != 1:
        problems.append("the program has %d version resources, not one" % len(found))
        return
    strings, translations = version_strings(next(iter(found.values())))
    if translations != [(0x0419, 1251)]:
        problems.append("the version information is for %s, not Russian in code page 1251" % translations)
    block = "041904e3"
    fields = {name: value for (b, name), value in strings.items() if b.lower() == block}
    missing = [name for name in VERSION_FIELDS if not fields.get(name)]
    if missing:
        problems.append("the version information lacks %s (has %s)" % (", ".join(missing), sorted(strings)))
    for name in ("FileVersion", "ProductVersion"):
        if fields.get(name) != version:
            problems.append("%s is %r, not the project's %s" % (name, fields.get(name), version))
    holder = re.search(r"^Copyright \(c\) (\d+) (.+)$", licence, re.M)
    if not holder or holder.group(2) not in fields.get("LegalCopyright", "") or \
            holder.group(2) != fields.get("CompanyName"):
        problems.append("CompanyName %r and LegalCopyright %r do not name the licence's holder %r" %
                        (fields.get("CompanyName"), fields.get("LegalCopyright"), holder and holder.group(2)))
    if "Кловерта" not in fields.get("ProductName", "") or "Кловерта" not in fields.get("FileDescription", ""):
        problems.append("the product is not named in Russian: %r" % fields)
    if fields.get("OriginalFilename") != "kloverta.exe":
        problems.append("OriginalFilename is %r" % fields.get("OriginalFilename"))
    print("version: " + "; ".join("%s=%s" % (name, fields.get(name)) for name in VERSION_FIELDS))


def check_manifest(wrestool, exe, version, problems):
    found = resource(wrestool, exe, 24)
    if len(found) != 1:
        problems.append("the program has %d manifests, not one" % len(found))
        return
    root = ElementTree.fromstring(next(iter(found.values())))
    v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    identity = root.find(v1 + "assemblyIdentity")
    if identity is None or identity.get("version") != version + ".0":
        problems.append("the manifest's own version is not %s.0" % version)
    controls = [e.get("version") for e in root.iter(v1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if controls != ["6.0.0.0"]:
        problems.append("the manifest asks for common controls %s" % controls)
    supported = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
    if supported != set(SUPPORTED_OS):
        problems.append("the manifest names the systems %s, not %s" % (
            sorted(SUPPORTED_OS.get(i, i) for i in supported), sorted(SUPPORTED_OS.values())))
    settings = root.findall("%sapplication/%swindowsSettings" % (v3, v3))
    aware = [e.text for block in settings
             for e in block.findall("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
    if aware != ["true"]:
        problems.append("the manifest does not state system DPI awareness: dpiAware %s" % aware)
    print("manifest: common controls %s; %s; dpiAware %s" % (
        ", ".join(controls), ", ".join(SUPPORTED_OS[i] for i in SUPPORTED_OS if i in supported), ", ".join(aware)))


def check_languages(wrestool, exe, problems):
    """Every resource is tagged Russian (1049), as its version sheet is."""
    result = subprocess.run([wrestool, "-l", exe], capture_output=True, timeout=60)
    languages = re.findall(r"--language=(\d+)", result.stdout.decode(errors="replace"))
    if not languages or set(languages) != {"1049"}:
        problems.append("resources not all tagged Russian (1049): %s" % sorted(set(languages)))
    print("resource languages: %s" % ", ".join(sorted(set(languages))))


def check_resources(args, problems):
    sections = objdump(args.objdump, ["-h"], args.exe)
    if not re.search(r"\s\.rsrc\s", sections):
        problems.append("the program has no resource section")
        return
    with open(args.license, encoding="utf-8") as f:
        licence = f.read()
    check_languages(args.wrestool, args.exe, problems)
    check_icon(args.wrestool, args.exe, problems)
    check_version(args.wrestool, args.exe, args.version, licence, problems)
    check_manifest(args.wrestool, args.exe, args.version, problems)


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
    folder = "kloverta-%s-win32" % args.version
    package = os.path.join(work, folder + ".zip")
    made = subprocess.run([args.cmake, "-DEXE=" + args.exe, "-DSTRIP=" + args.strip, "-DREADME=" + args.readme,
                           "-DLICENSE=" + args.license, "-DFOLDER=" + folder, "-DOUTPUT=" + package, "-P",
                           args.script], capture_output=True, timeout=120)
    if made.returncode != 0:
        raise Failed("the zip was not made: " + made.stderr.decode(errors="replace"))
    with zipfile.ZipFile(package) as archive:
        names = sorted(archive.namelist())
        # "Extract here" then makes the one folder.
        want = [folder + "/", folder + "/LICENSE.txt", folder + "/README.txt", folder + "/kloverta.exe"]
        if names != want:
            problems.append("the zip holds %s, not %s" % (names, want))
            return
        unpacked = os.path.join(work, "unpacked")
        archive.extractall(unpacked)
    unpacked = os.path.join(unpacked, folder)
    exe = os.path.join(unpacked, "kloverta.exe")
    check_stripped(args.objdump, exe, problems)
    shipped = check_header(args.objdump, exe, problems)
    built = imports(objdump(args.objdump, ["-p"], args.exe))
    if shipped != built:
        problems.append("the zipped program imports other functions than the built one")
    with open(os.path.join(unpacked, "README.txt"), "rb") as f:
        check_text(f.read(), "README.txt", problems, True,
                   ["kloverta.exe", "Windows 7", "LICENSE.txt", "Как пользоваться", "How to use it", "«Логин и пароль»"])
    with open(os.path.join(unpacked, "LICENSE.txt"), "rb") as f:
        check_text(f.read(), "LICENSE.txt", problems, False, ["MIT License", "Permission is hereby granted"])
    print("zip: %s, program %d bytes (built: %d)" % (", ".join(names), os.path.getsize(exe),
                                                     os.path.getsize(args.exe)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("header", "resources", "zip"))
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    for name in ("cmake", "script", "strip", "readme", "license", "work", "config", "wrestool", "version"):
        parser.add_argument("--" + name)
    args = parser.parse_args()
    problems = []
    try:
        if args.what == "header":
            table = check_header(args.objdump, args.exe, problems)
            if args.config in ("Release", "MinSizeRel"):
                check_stripped(args.objdump, args.exe, problems)
            print("imports: " + ", ".join("%s (%d)" % (dll, len(f)) for dll, f in sorted(table.items())))
        elif args.what == "resources":
            check_resources(args, problems)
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

#!/usr/bin/env python3
"""Builds the built-in message catalog and the reporting entries from the message list.

Reads the message definitions (catalog_messages.txt) and the catalog script, checks every
number against the catalog's number ranges and the reporting-entry list, and writes:
  msg_catalog_text.cpp     the database text and the script text as C strings
  msg_report_entries.h     one declaration msgReport<N> per reportable message we hold
  msg_report_entries.cpp   their definitions, each forwarding to msgReport

Usage: gen_catalog.py MESSAGES SCRIPT OUTDIR
Any inconsistency in the data stops the build with a message naming the line.
"""

import re
import sys

# Message numbers the catalog may hold.
CATALOG_RANGES = """
1-37, 40-98, 100-125, 129-135, 138-206, 1001-1057, 1060-1198, 1200-1229, 1236, 1239,
1244-1263, 1270-1313, 1315-1316, 1318-1373, 1380-1401, 1410-1436, 1438-1550, 1560-1615,
1620, 1900-1919, 1921-2031, 2033-2103, 2105-2116, 2118-2310, 2312-2546, 2548-2602,
2604-2632, 2634-2741, 2743-3745, 3747-3752, 3754-3758, 3760, 3763-3794, 3796-3977,
3979-4019, 4024-4096, 4301-4306, 4308-4312, 4400-4402, 4800-4805, 4900-4906, 4908-4911,
5000-5004, 5006-5008, 5010-5022, 5901-5904, 6000-6007, 6100-6130, 6132-6134, 6137,
6139-6140, 6142-6150, 6152, 6154-6162, 6164-6197, 6200-6203, 6205-6212, 6500-6594,
6596-6699, 6800-6877, 6879-6893, 7000, 7004-7006, 7008-7010, 7014-7046, 7048-7073,
7075-7194, 8000-8032, 8034-8036, 8038-8070, 8072-8075, 8077-8088, 8090-8161, 8175-8324,
8327-8409, 8411-8475, 8478-8496, 8498-8594, 8596-8602, 8604-8611, 8613-8632, 8634-8760,
8762-8770, 8773-8795, 8797-8813, 8815-8910, 8912-8925, 8927-8975, 8980-8984, 8991-8994,
9001-9007, 9009-9052, 9100-9121, 9200-9209, 9300-9340, 9399-9415, 9450-9456, 9500-9519,
9521, 9549-9569, 9580-9594, 9600-9645, 9649-9803, 9805, 9807-9809, 9811-9976,
9978-10023, 10500-10558, 11000-11001, 12000-12014, 12016-12093, 12096-12126,
12128-12135, 13000-13136, 13140, 13144-13146, 13148-13150, 13152-13153, 13155-13164,
13167-13194, 13196-13393, 14000-14018, 14100-14189, 14191-14193, 14200-14204,
14400-14403, 15001-15085, 16000-16109, 17000-17026, 17100-17137, 17199-17232,
17234-17240, 17299-17429, 18001-18089, 19000-19073, 19400-19406
"""

# Message numbers that programs report through a reporting entry.
ENTRY_RANGES = """
1-37, 40-61, 63-96, 98, 101-119, 121-125, 129, 132-135, 141-147, 149-151, 155-159,
161-162, 164-165, 167-176, 179-196, 198, 200-206, 1004, 1246, 1280, 1425, 1603,
1606-1607, 1615, 1902-1906, 1911-1912, 1927-1928, 1932-1936, 1940-1942, 1947, 1949, 1956,
1958-1959, 1962, 1964-1975, 1977, 1985-1986, 1988-1996, 1998, 2000-2001, 2003,
2009-2018, 2020-2031, 2033-2045, 2052-2055, 2057-2058, 2061, 2065, 2069-2072, 2079,
2082-2086, 2089, 2091-2094, 2096-2098, 2100-2103, 2105, 2108-2109, 2111-2116, 2118,
2120-2123, 2125-2128, 2131, 2135-2136, 2139-2141, 2146-2156, 2158-2170, 2172-2180,
2183-2192, 2194-2195, 2197-2198, 2200-2201, 2203-2210, 2212-2216, 2221-2224, 2226,
2228-2229, 2237-2239, 2242-2243, 2246, 2249, 2251-2258, 2260-2261, 2263-2289,
2291-2292, 2294, 2296-2310, 2312-2366, 2368-2546, 2549-2554, 2556-2563, 2566-2575,
2577-2584, 2586-2594, 2597, 2600-2602, 2605-2620, 2622-2632, 2634-2652, 2654-2671,
2675-2676, 2678-2681, 2684, 2686-2687, 2689-2693, 2695, 2699-2702, 2704-2711,
2713-2716, 2720-2725, 2727-2730, 2735-2741, 2743-2744, 2746-2865, 2868-2870, 2876-2877,
2887, 2890-2891, 2893-2897, 2899-2903, 2906, 2913-2914, 2916-2920, 2924-2925,
2929-2932, 2936, 2938-2956, 2959-2968, 2970-2973, 2975-2976, 2978-2980, 2982,
2986-2988, 2990-2993, 2995, 2997-2998, 3006, 3013, 3040, 3043, 3050, 3053-3054, 3107,
3116, 3155, 3193-3198, 3275-3276, 3296, 3304-3305, 3307-3308, 3311-3313, 3351-3352,
3367, 3369, 3373, 3391, 3396-3403, 3420-3421, 3451, 3459, 3467, 3473, 3484, 3561,
3567-3568, 3608, 3617, 3668, 3675-3678, 3698, 3714, 3716, 3718, 3772, 3782, 3802, 3810,
3814-3815, 3827-3829, 3834, 3838-3839, 3843, 3853, 3867, 3891-3892, 3894, 3921, 3925,
3927, 3932, 3963, 3979, 4000-4019, 4024, 4026-4028, 4030-4096, 4301-4306, 4308-4312,
4400-4402, 4800-4805, 4902-4906, 4908-4910, 5000-5004, 5006-5008, 5010-5022, 5901-5904,
6000-6007, 6100-6130, 6132-6134, 6137, 6139-6140, 6142-6150, 6152, 6154-6162,
6164-6197, 6200-6203, 6205-6212, 6500-6573, 6575-6594, 6596-6605, 6607-6628, 6630,
6637, 6642, 6645-6648, 6650-6654, 6657-6660, 6665-6666, 6668-6698, 6800-6805,
6807-6811, 6813-6814, 6816-6838, 6840, 6842, 6844, 6846-6848, 6850-6861, 6863-6869,
6872-6873, 6875, 6877, 6882-6884, 6889, 6891-6893, 7000, 7004-7006, 7008-7010, 7014-7019, 7021-7024, 7027-7030,
7032-7038, 7040-7041, 7044-7046, 7048-7054, 7056, 7058-7065, 7070, 7072, 7075-7078,
7080, 7082-7083, 7179, 8005-8007, 8017, 8027-8032, 8034-8036, 8038-8039, 8042,
8127-8128, 8131, 8144-8145, 8185, 8222, 8242, 8246, 8260, 8262-8264, 8292, 8303, 8327,
8344-8345, 8365, 8379, 8386, 8426, 8450, 8467, 8480, 8487, 8491, 8501, 8537, 8582, 8590,
8601-8602, 8605-8607, 8613, 8617, 8624, 8637, 8649, 8664-8665, 8671, 8688, 8693-8694,
8748-8752, 8785, 8801, 8837, 8859-8863, 8865-8866, 8868, 8872, 8878, 8884-8885,
8891-8892, 8896, 8949-8950, 8994, 9001-9007, 9009-9052, 9100-9121, 9200-9209,
9300-9340, 9399-9415, 9450-9456, 9500-9519, 9521, 9549-9569, 9580-9594, 9600-9645,
9649-9803, 9805, 9807-9809, 9811-9976, 9978-10005, 10007, 10010-10023, 10500-10503,
10505-10539, 10541-10546, 10548-10550, 10552-10558, 11000-11001, 12003, 12005-12008,
12013, 12018-12019, 12024, 12053, 12063, 12104-12106, 12108-12110, 12113, 12115,
12124-12126, 13004-13069, 13071-13097, 13103, 13107, 13109, 13114-13121, 13127-13128,
13130-13136, 13140, 13144-13145, 13148-13150, 13152-13153, 13155-13158, 13160-13161,
13163, 13167-13169, 13171-13180, 13182, 13184-13186, 13188-13194, 13196-13197,
13199-13203, 13205-13207, 13209-13210, 13212-13217, 13223, 13227-13232, 13234-13237,
13243-13248, 13250, 13252-13256, 13258, 13261-13265, 13267-13291, 13293, 13295-13299,
13301-13304, 13306, 13308, 13310-13321, 13323-13334, 13337-13360, 13362, 13364,
13366-13379, 13381-13390, 13392-13393, 14002, 14010, 14131, 14162-14169, 14172,
14185-14188, 14191-14192, 14202-14204, 14400, 16026-16028, 16032, 16051, 16055, 16057,
16071-16072, 16075-16083, 16085-16086, 16088-16099, 16101-16103, 16106, 17000-17007,
17011-17013, 17015-17024, 17100-17111, 17115, 17122-17125, 17127-17136, 17199, 17302,
17209, 17306, 17330, 17349, 17360, 17400-17414, 17416-17423, 17425-17429, 18001-18089, 19000-19003,
19011-19012, 19014-19018, 19020-19023, 19037, 19040, 19073, 19400-19406
"""

# Entries whose attribute text adds a file text and a line number after the format's
# arguments.
FILE_LINE_ENTRIES = {1425, 3567, 3698, 10539, 10545, 10555}

# Entries that do not pass their parameters unchanged in declared order:
# number -> (declared parameter types, indexes (1-based) passed after the flags word).
REMAPS = {
    113: (["text", "char", "char"], [1, 2, 3]),
    116: (["char", "int"], [1, 2]),
    117: (["char", "int"], [1, 2]),
    1958: (["text", "text", "int", "char"], [1, 2, 3, 4]),
    1959: (["char", "text"], [1, 2]),
    1986: (["text", "text", "text", "text"], [2, 3, 4, 1]),
    2079: (["text", "text"], [2, 1]),
    2123: (["char"], [1]),
    6001: (["char", "text", "int"], [1, 2, 3]),
    7006: (["text", "char", "text"], [1, 2, 3]),
    9727: (["double", "text"], [1, 2]),
    13005: (["text", "int", "int", "char", "text", "text", "int"], [1, 2, 3, 4, 5, 6, 7]),
    13319: (["text", "text", "int", "text", "text"], [1, 2, 4, 3, 5]),
    13338: (["text", "text", "text"], [1, 2, 1, 3]),
    13357: (["text"], [1, 1]),
    13359: (["text"], [1, 1]),
    13374: (["text"], [1, 1]),
    13376: (["text", "int"], [2, 1]),
    17003: (["char"], [1]),
}

C_TYPES = {
    "text": "const char*",
    "pointer": "const void*",
    "int": "int",
    "long": "long",
    "int64": "int64_t",
    "char": "char",
    "double": "double",
}

# The type each conversion consumes, and how a character or floating value travels.
PASS_AS = {"char": "int", "double": "double"}

CONVERSION = re.compile(r"%([-+ #0]*)(\*|\d+)?(?:\.(\*|\d+))?(I64|ll|l|h|hh|z)?(.)")


class DataError(Exception):
    pass


def parse_ranges(text):
    numbers = set()
    for part in text.replace("\n", " ").split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            low, high = part.split("-")
            numbers.update(range(int(low), int(high) + 1))
        else:
            numbers.add(int(part))
    return numbers


def unquote(field, where):
    if len(field) < 2 or field[0] != '"' or field[-1] != '"':
        raise DataError(f"{where}: text must be a double-quoted string")
    out = []
    body = field[1:-1]
    i = 0
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in escapes:
                raise DataError(f"{where}: unknown escape in text")
            out.append(escapes[body[i + 1]])
            i += 2
            continue
        if c == '"':
            raise DataError(f"{where}: unescaped double quote in text")
        out.append(c)
        i += 1
    text = "".join(out)
    if not text.isascii():
        raise DataError(f"{where}: text must be plain ASCII")
    return text


def read_messages(path):
    messages = {}
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{path}:{lineno}"
            fields = re.split(r"\t+", line, maxsplit=5)
            if len(fields) != 6:
                raise DataError(f"{where}: expected 6 tab-separated fields")
            number, level, flags, group, attr, text = fields
            try:
                number, level, flags, group = int(number), int(level), int(flags), int(group)
            except ValueError:
                raise DataError(f"{where}: number, level, flags and group must be integers")
            if number in messages:
                raise DataError(f"{where}: message {number} defined twice")
            if not 0 <= level <= 4:
                raise DataError(f"{where}: level {level} is not 0 to 4")
            if not 0 <= group <= 12:
                raise DataError(f"{where}: group {group} is not 0 to 12")
            if flags < 0 or flags & (1 | 2 | 128):
                raise DataError(f"{where}: flags {flags} hold run-time bits")
            attr = "" if attr == "-" else attr
            if not re.fullmatch(r"(%[FLBKI])*", attr):
                raise DataError(f"{where}: attribute text {attr!r} is not a list of codes")
            messages[number] = {
                "number": number, "level": level, "flags": flags, "group": group,
                "attr": attr, "text": unquote(text, where), "where": where,
            }
    return messages


def conversions(text, where):
    """The parameter types a format text consumes, in order."""
    types = []
    for m in CONVERSION.finditer(text):
        flags, width, precision, length, conv = m.groups()
        if conv == "%":
            continue
        if width == "*":
            types.append("int")
        if precision == "*":
            types.append("int")
        if conv == "I" and length is None:
            raise DataError(f"{where}: the %I conversion has no reporting parameter")
        if conv in "sF" and length is None:
            types.append("text")
        elif conv == "p":
            types.append("pointer")
        elif conv == "L" and length is None:
            types.append("int")
        elif conv == "c":
            types.append("char")
        elif conv in "feEgG":
            types.append("double")
        elif conv in "diuxXo":
            if length == "I64" or length == "ll":
                types.append("int64")
            elif length == "l":
                types.append("long")
            else:
                types.append("int")
        else:
            raise DataError(f"{where}: unknown conversion {m.group(0)!r}")
    return types


def attr_types(attr):
    return ["text" if code == "%F" else "int" for code in re.findall(r"%[FL]", attr)]


def tcl_element(text):
    """Quotes one Tcl list element the way a list parser reads it back unchanged."""
    if text == "":
        return "{}"
    if not re.search(r'[\s{}\[\]$"\\;]', text) and not text.startswith("#"):
        return text
    depth = 0
    balanced = True
    for c in text:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth < 0:
                balanced = False
                break
    if balanced and depth == 0 and "\\" not in text:
        return "{" + text + "}"
    out = []
    for c in text:
        if c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c in ' {}[]$";\\':
            out.append("\\" + c)
        else:
            out.append(c)
    if out and out[0] == "#":
        out[0] = "\\#"
    return "".join(out)


def c_string(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c == "?":
            out.append("\\?")  # no trigraphs
        elif " " <= c <= "~":
            out.append(c)
        else:
            out.append("\\%03o" % ord(c))
    return '"' + "".join(out) + '"'


def database_text(messages):
    pairs = []
    for number in sorted(messages):
        m = messages[number]
        key = " ".join(tcl_element(e) for e in ["en", "::qzt", str(number)])
        value = [m["text"], str(m["flags"]), str(m["group"]), "232", str(m["level"]),
                 str(m["level"]), m["attr"], str(number), ""]
        pairs.append((tcl_element(key), tcl_element(" ".join(tcl_element(e) for e in value))))
    return pairs


def entry_signature(m):
    """(declared parameter types, passed parameter indexes) of a reporting entry."""
    where = m["where"]
    consumed = conversions(m["text"], where) + attr_types(m["attr"])
    number = m["number"]
    if number in REMAPS:
        declared, passed = REMAPS[number]
        got = [PASS_AS.get(declared[i - 1], declared[i - 1]) for i in passed]
        want = [PASS_AS.get(t, t) for t in consumed]
        if got != want:
            raise DataError(f"{where}: the argument map of entry {number} passes {got}, "
                            f"its format consumes {want}")
        return declared, passed
    return consumed, list(range(1, len(consumed) + 1))


def main(argv):
    if len(argv) != 4:
        print("usage: gen_catalog.py MESSAGES SCRIPT OUTDIR", file=sys.stderr)
        return 2
    messages_path, script_path, outdir = argv[1:]
    catalog_numbers = parse_ranges(CATALOG_RANGES)
    entry_numbers = parse_ranges(ENTRY_RANGES)
    try:
        messages = read_messages(messages_path)
        for number, m in messages.items():
            if number not in catalog_numbers:
                raise DataError(f"{m['where']}: message {number} lies outside the catalog's numbers")
            if number in FILE_LINE_ENTRIES and m["attr"] != "%F%L":
                raise DataError(f"{m['where']}: entry {number} takes a file and a line (attr %F%L)")
        entries = []
        for number in sorted(messages):
            if number in entry_numbers:
                entries.append((number, entry_signature(messages[number])))
        # Entries named by the data must exist in the reporting list.
        for number in REMAPS:
            if number not in entry_numbers:
                raise DataError(f"argument map for {number}, which has no reporting entry")
    except DataError as e:
        print(f"gen_catalog.py: {e}", file=sys.stderr)
        return 1

    with open(script_path, encoding="ascii") as f:
        script = f.read()

    pairs = database_text(messages)
    with open(f"{outdir}/msg_catalog_text.cpp", "w") as f:
        f.write("// Generated by gen_catalog.py from catalog_messages.txt and qztmsgcat.tcl.\n")
        f.write('#include "msg/msg_catalog.h"\n\n')
        f.write(f"const int msgCatalogEntryCount = {len(pairs)};\n\n")
        f.write("const char msgCatalogDatabaseText[] =\n")
        for i, (key, value) in enumerate(pairs):
            sep = "" if i == len(pairs) - 1 else " "
            f.write("    " + c_string(key + " " + value + sep) + "\n")
        if not pairs:
            f.write('    ""\n')
        f.write(";\n\nconst char msgCatalogScriptText[] =\n")
        for line in script.splitlines(True):
            f.write("    " + c_string(line) + "\n")
        f.write(";\n")

    with open(f"{outdir}/msg_report_entries.h", "w") as f:
        f.write("// Generated by gen_catalog.py: one reporting entry per reportable message.\n")
        f.write("#pragma once\n\n#include <cstdint>\n\n#include \"msg/msg_report.h\"\n\n")
        f.write(f"inline constexpr int msgReportEntryCount = {len(entries)};\n\n")
        for number, (declared, _) in entries:
            params = "".join(f", {C_TYPES[t]} p{i}" for i, t in enumerate(declared, 1))
            f.write(f"int msgReport{number}(MsgOrigin origin, uint32_t flags{params});\n")

    with open(f"{outdir}/msg_report_entries.cpp", "w") as f:
        f.write("// Generated by gen_catalog.py: each entry forwards to msgReport with its number.\n")
        f.write('#include "msg/msg_report_entries.h"\n\n')
        for number, (declared, passed) in entries:
            params = "".join(f", {C_TYPES[t]} p{i}" for i, t in enumerate(declared, 1))
            args = []
            for i in passed:
                t = declared[i - 1]
                args.append(f"static_cast<int>(p{i})" if t == "char" else f"p{i}")
            call = "".join(", " + a for a in args)
            f.write(f"int msgReport{number}(MsgOrigin origin, uint32_t flags{params})\n"
                    f"{{\n    return msgReport(origin, {number}, flags{call});\n}}\n\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

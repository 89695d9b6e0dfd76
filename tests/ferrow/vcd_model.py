"""What a VCD declares and changes, read by the tests' own code (nothing shared with the
converter): the variables with the path each becomes in a ZVX file, and per variable the
value changes as a dump of the ZVX file shows them."""

import gzip
import re


def plain(name):
    """A name as the ZVX table of contents holds it: escapes undone."""
    if name.startswith('\\'):
        name = name[1:]
    if name.endswith('\\') and len(name) > 1:
        name = name[:-1]
    return name


class Var:
    def __init__(self, kind, size, code, path, index):
        self.kind = kind
        self.size = size
        self.code = code
        self.path = path      # tuple of names, scopes first
        self.index = index    # bit index of a single-bit select, else None


def _tokens(path):
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rt', errors='replace') as f:
        for line in f:
            for word in line.split():
                yield word


def read(path):
    """Returns (variables, changes, end time): changes maps a code to [(time, text)] in
    file order, the text being the value after its letter ('0', '1', 'x', 'b...', 'r...')."""
    variables = []
    changes = {}
    scope = []
    counts = []
    words = _tokens(path)
    time = 0
    end = 0
    for w in words:
        if w == '$scope':
            _kind = next(words)
            name = next(words)
            parts = [plain(p) for p in name.split('.') if p]
            scope.extend(parts)
            counts.append(len(parts))
            for x in words:
                if x == '$end':
                    break
        elif w == '$upscope':
            n = counts.pop()
            del scope[len(scope) - n:]
            next(words)
        elif w == '$var':
            body = []
            for x in words:
                if x == '$end':
                    break
                body.append(x)
            kind, size, code, name = body[0], int(body[1]), body[2], body[3]
            rest = ''.join(body[4:])
            index = None
            m = re.fullmatch(r'(.+?)(\[[^\[\]]*\])', name)
            if not rest and m and not name.startswith('\\'):
                name, rest = m.group(1), m.group(2)
            if re.fullmatch(r'\[(-?\d+)\]', rest):
                index = int(rest[1:-1])
            variables.append(Var(kind, size, code, tuple(scope) + (plain(name),), index))
        elif w in ('$timescale', '$date', '$version', '$comment'):
            for x in words:
                if x == '$end':
                    break
        elif w.startswith('$'):
            continue  # $dumpvars and the like, $end, $enddefinitions
        elif w.startswith('#'):
            time = int(w[1:])
            end = max(end, time)
        elif w[0] in 'bBrR':
            code = next(words)
            changes.setdefault(code, []).append((time, w[0].lower() + w[1:]))
        elif w[0] in 'pP':
            next(words)
            next(words)
            code = next(words)
            changes.setdefault(code, []).append((time, w))
        else:
            changes.setdefault(w[1:], []).append((time, w[0].lower()))
    return variables, changes, end


def expected_paths(variables):
    """The path of every ZVX signal the declarations give: bit selects of one name in one
    scope join into one vector; kinds without a signal are left out."""
    paths = set()
    for v in variables:
        if v.kind in ('string',):
            continue
        paths.add(v.path)
    return paths


def tree_paths(tree_text):
    """Signal paths of `zvx_probe tree` output (bit children and regions left out)."""
    paths = set()
    stack = []
    for line in tree_text.splitlines():
        m = re.match(r'^( *)(\S.*?) kind (\d+) ', line)
        if not m:
            continue
        depth = len(m.group(1)) // 2
        name = m.group(2)
        del stack[depth:]
        stack.append(name)
        if ' type ' in line and int(m.group(3)) != 216:
            paths.add(tuple(stack[1:]))
    return paths


# ---- values ----------------------------------------------------------------------------

_NINE = {'u': 'x', 'w': 'x', 'd': 'x', '-': 'x', 'l': '0', 'h': '1'}


def bits(text, size):
    """A binary value text as `size` digits 0 1 x z, left first: nine-valued letters read
    as x, 0 or 1; a short text extends with 0 after 0 or 1, else with its first letter."""
    digits = ''.join(_NINE.get(c, c) for c in text.lower())
    if len(digits) >= size:
        return digits[len(digits) - size:]
    fill = '0' if not text or text[0] in '01' else digits[0]
    return fill * (size - len(digits)) + digits


def real_value(text):
    t = text.lower()
    if t in ('x', 'z'):
        return t
    try:
        return float(t)
    except ValueError:
        return None


def expected_changes(variables, changes):
    """Per variable path: [(time, value)] as a dump of the converted file shows it: the
    last value per time; the first value the VCD gives, at its time (time 0 included,
    whatever the value), then every change to another value; events as (time, 'event').
    Vectors and nets are digit strings, reals floats. Bit selects of one name in one
    scope are left out (their vector is checked as a whole elsewhere)."""
    out = {}
    for v in variables:
        if v.kind == 'string' or v.index is not None:
            continue
        size = v.size
        real = v.kind in ('real', 'realtime', 'wreal') or (v.kind == 'parameter' and size == 0)
        event = v.kind == 'event'
        last = None
        per_time = {}
        for time, text in changes.get(v.code, []):
            if event:
                per_time[time] = 'event'
            elif real:
                val = real_value(text[1:] if text[:1] == 'r' else text)
                if val is not None:
                    per_time[time] = val
            else:
                body = text[1:] if text[:1] == 'b' else text
                per_time[time] = bits(body, max(size, 1))
        seq = []
        for time in sorted(per_time):
            val = per_time[time]
            if event or not seq:
                seq.append((time, val))
                last = val
            elif val != last or (isinstance(val, float) and isinstance(last, float) and val != val):
                seq.append((time, val))
                last = val
        out[v.path] = seq
    return out


# ---- the dump ------------------------------------------------------------------------

def dump_changes(text):
    """dovlet's change lines: {path: [(time, text)]}, the path without its dataset prefix."""
    out = {}
    for line in text.splitlines():
        parts = line.split('\t')
        if len(parts) != 3 or not parts[0].lstrip('-').isdigit():
            continue
        path = parts[1]
        colon = path.find(':')
        if 0 <= colon < path.find('/'):
            path = path[colon + 1:]
        names = tuple(n for n in path.replace('::', '/').split('/') if n)
        out.setdefault(names, []).append((int(parts[0]), parts[2]))
    return out


_STRENGTH_VALUE = {'0': '0', '1': '1', 'X': 'x', 'Z': 'z'}


def dump_matches(kind, size, want, got):
    """Whether a dump text shows an expected value (digits, float, 'x'/'z' or 'event')."""
    if want == 'event':
        return True
    if isinstance(want, float) or want in ('x', 'z') and kind in ('real', 'realtime', 'wreal'):
        if not isinstance(want, float) or want != want:
            return 'nan' in got
        return got == '%.6g' % want
    if kind in ('real', 'realtime', 'wreal') or (kind == 'parameter' and size == 0):
        return 'nan' in got if want in ('x', 'z') else got == '%.6g' % want
    if kind in ('integer', 'parameter', 'int', 'long', 'short'):
        if set(want) <= set('01'):
            n = int(want, 2)
            if want[0] == '1':
                n -= 1 << len(want)
            return got == str(n)
        return got in ('x', 'X', 'z', 'Z')
    if len(want) == 1 and kind not in ('reg', 'time', 'logic', 'bit'):
        # A one-bit net shows its strength name (St0, Pu1, HiZ ...).
        return len(got) == 3 and _STRENGTH_VALUE.get(got[2]) == want
    return got.lower() == want

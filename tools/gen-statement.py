#!/usr/bin/env python3
"""Makes a large statement file from a small one: the records of SOURCE repeated in turn up to COUNT records,
each with its own GUID1 (and GUID2, the same value, where the source record links to itself), its own policy number and a day of the month that cycles
through 1..28 in its dates, so that no two records are duplicates. The file's structure is kept. FIELD=VALUE
words set a text field of every record (an empty value blanks it): "NUMBER= UIP= SPOLIC=" makes a file whose
every record has an empty policy. --one-stay gives every record the patient and the stay key of the first
record made (its policy, names, birth date, documents, purpose, medical history and territory), so that the
whole file is one patient's records of one stay key.

    tools/gen-statement.py SOURCE.DBF TARGET.DBF COUNT [--one-stay] [FIELD=VALUE ...]
"""
import struct
import sys


def unified_number(r, fields, n):
    """A unified policy number that passes its checks for the record's patient: the region's digits, the
    birth digits of the record's birth date and sex, the record's own number and the check digit."""
    o, _, _ = fields['DATE']
    birth = r[o:o + 8].decode('ascii')
    o, _, _ = fields['SEX']
    male = r[o:o + 1] == b'1'
    y, m, d = int(birth[:4]), int(birth[4:6]), int(birth[6:8])
    month = m + (20 if y <= 1950 else 40 if y <= 2000 else 0)
    dop9 = lambda s: ''.join(str(9 - int(c)) for c in s)
    first = '74' + dop9('%02d' % month) + dop9(str(y)[::-1]) + dop9('%02d' % (d + (50 if male else 0))) + '%05d' % (n % 100000)
    odd = ''.join(first[p - 1] for p in range(15, 0, -2))
    even = ''.join(first[p - 1] for p in range(14, 0, -2))
    total = sum(int(c) for c in even + str(int(odd) * 2))
    return first + str((10 - total % 10) % 10)


def main():
    source, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    words = sys.argv[4:]
    one_stay = '--one-stay' in words
    sets = dict(w.split('=', 1) for w in words if w != '--one-stay')
    data = open(source, 'rb').read()
    nrec, hlen, rlen = struct.unpack('<IHH', data[4:12])
    fields = {}
    off = 1
    pos = 32
    while data[pos] != 0x0D:
        name = data[pos:pos + 11].split(b'\0')[0].decode('ascii')
        ftype = chr(data[pos + 11])
        flen = data[pos + 16]
        fields[name] = (off, flen, ftype)
        off += flen
        pos += 32
    records = [data[hlen + i * rlen: hlen + (i + 1) * rlen] for i in range(nrec)]
    records = [r for r in records if r[:1] != b'*']
    if not records:
        sys.exit('no records in ' + source)
    # The fields of the stay key and of the patient that --one-stay takes from the first record made.
    stay_fields = [f for f in ('PR_NOV', 'PURPOSE', 'NUMBER', 'UIP', 'SPOLIC', 'VPOLIC', 'FAMILY', 'NAME', 'FATHER',
                               'SEX', 'DATE', 'SNILS', 'DOCTYPE', 'DOCSER', 'DOCNUM', 'FAM_P', 'IM_P', 'OT_P',
                               'DATE_P', 'NOVOR', 'NHISTORY', 'OKATO_OMS', 'COD_SMO') if f in fields]
    first = None
    out = bytearray(data[:hlen])
    struct.pack_into('<I', out, 4, count)
    for n in range(count):
        r = bytearray(records[n % len(records)])
        guid = ('%032X' % (0x5eed0000000000000000000000000000 + n)).encode('ascii')
        for f in ('GUID1', 'GUID2'):
            if f in fields and (f == 'GUID1' or r[fields[f][0]:fields[f][0] + fields[f][1]].strip()):
                o, l, _ = fields[f]
                r[o:o + l] = guid[:l].ljust(l)
        if 'NUMBER' in fields:
            number = unified_number(r, fields, n)
            for f in ('NUMBER', 'UIP'):
                if f in fields and (f == 'NUMBER' or r[fields[f][0]:fields[f][0] + fields[f][1]].strip()):
                    o, l, _ = fields[f]
                    r[o:o + l] = number.encode('ascii')[:l].ljust(l)
        day = b'%02d' % (n % 28 + 1)
        for f, (o, l, t) in fields.items():
            if t == 'D' and f not in ('DATE', 'DOCDATE', 'DSCHET') and r[o:o + 8].strip():
                r[o + 6:o + 8] = day
        if one_stay:
            if first is None:
                first = bytes(r)
            for f in stay_fields:
                o, l, _ = fields[f]
                r[o:o + l] = first[o:o + l]
        for f, v in sets.items():
            o, l, _ = fields[f]
            r[o:o + l] = v.encode('cp866')[:l].ljust(l)
        out += r
    out += b'\x1a'
    open(target, 'wb').write(out)


if __name__ == '__main__':
    main()

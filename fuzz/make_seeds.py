#!/usr/bin/env python3
"""Writes the seed corpus in fuzz/corpus/<target>/. The files are kept in git; run
this again only to change them."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOH, EOT, ENQ, CAN = b"\x01", b"\x04", b"\x05", b"\x18"


def block(number, data, damage=0):
    """A framed block as the handheld sends it; damage is added to the checksum."""
    total = (sum(data) + damage) & 0xFFFF
    n = len(data)
    return (SOH + bytes([number, 255 - number, n & 0xFF, n >> 8]) + data
            + bytes([total & 0xFF, total >> 8]))


def end():
    return EOT + ENQ


REPLY = {
    "ok": b"\x00" + block(1, b"DOK") + end(),
    "ok_with_data": b"\x00" + block(1, b"DOKMEMO    TXT") + end(),
    "can_bytes_and_blocks": b"\x00" + CAN + CAN + block(1, b"DOK" + b"A" * 40) + CAN
                            + block(2, b"DOK" + bytes(range(256))) + CAN + end(),
    "several_blocks": b"\x00" + b"".join(block(i, b"DOK" + bytes([i]) * 20) for i in range(1, 6)) + end(),
    "two_replies": b"\x01" + block(1, b"DOK") + end() + block(1, b"DER" + b"\x00\xff") + end(),
    "short_block": b"\x00" + SOH + b"\x01\xfe\x02\x00DO\x93\x00" + end(),
    "zero_length_block": b"\x00" + SOH + b"\x01\xfe\x00\x00\x00\x00" + end(),
    "damaged_block": b"\x00" + block(1, b"DOK1234", damage=1) + end(),
    "damaged_then_good": b"\x00" + block(1, b"DOK", damage=0x100) + block(2, b"DOK") + end(),
    "truncated_block": b"\x00" + SOH + b"\x01\xfe\x40\x00DOK",
    "not_a_block": b"\x00\x15",
    "long_block": b"\x00" + block(1, b"DOK" + bytes(i & 0xFF for i in range(700))) + end(),
    "noise_between_blocks": b"\x00\x06" + block(1, b"DOKab") + b"?Z" + block(2, b"DOKcd") + b"\x06" + end(),
    "repeated_block": b"\x00" + block(1, b"DOKa") + block(2, b"DOKb") + block(2, b"DOKb")
                      + block(3, b"DOKc") + end(),
    "same_numbers": b"\x00" + block(1, b"DOKa") + block(1, b"DOKb") + block(1, b"DOKb") + end(),
    "first_block_twice": b"\x01" + block(1, b"DOKa") + block(1, b"DOKa") + block(2, b"DOKb") + end()
                         + block(1, b"DOKa") + block(1, b"DOKa") + end(),
    # Mode bit 1: the bytes are also the data of a block that is encoded and read back.
    "encoded_request": b"\x02RFDS1:MEMO.TXT\x00",
    "encoded_short": b"\x02DO",
}

LISTING = (b" Volume in drive S1 is ZAURUS\r\n"
           b" Directory of S1:\\\r\n"
           b"\r\n"
           b".        <DIR>        26-12-20  10:00\r\n"
           b"..       <DIR>        26-12-20  10:00\r\n"
           b"MEMO     TXT      1234 26-12-20  10:00\r\n"
           b"DATA     DAT       512 26-12-20  10:01\r\n"
           b"PHOTOS   <DIR>        26-12-20  10:02\r\n"
           b"README            42 26-12-20  10:03\r\n"
           b"        3 file(s)      1788 bytes\r\n")

LISTFILE = {
    "listing_crlf": LISTING,
    "listing_lf": LISTING.replace(b"\r\n", b"\n"),
    "plain_names": b"memo.txt\nA:data.dat\nS2:notes\n\tschedule   csv\n",
    "shift_jis_names": b"\x83\x81\x83\x82     TXT       10 26-12-20  10:00\n"
                       b"memo\x82a.txt\n\x82\n\x81z\n",
    "long_line": b"NAME" + b"X" * 126 + b"\n" + b"MEMO     TXT      1234 26-12-20  10:00\n",
    "long_fields": b"VERYLONGFILENAME123 EXTENSION\nA:B:C:D.TXT\n",
    "blank_lines": b"\n   \n\t\n\r\n\x0b\x0c\n",
    "too_many_names": b"".join(b"F%03d     TXT\n" % i for i in range(257)),
    "no_newline_at_end": b"LAST     TXT      1234 26-12-20  10:00",
    "nul_bytes": b"ME\x00MO TXT\nDATA\x00 DAT\n",
    "listing_columns": b"README           12 27-01-03  21:21\r\n"
                       b"SUBDIR   TXT    <DIR>     95-01-01  00:00\r\n"
                       b"A.B.TXT             0 26-12-20  10:00\r\n"
                       b"*        *           5 26-12-20  10:00\r\n"
                       + b"L" * 140 + b"     9 26-12-20  10:00\r\n"
                       + b" Volume" + b" " * 130 + b"TAIL     TXT   1 26-12-20  10:00\r\n",
}


def args(mode, *parts):
    return bytes([mode]) + b"\x00".join(parts)


OPTIONS = {
    "speed_name_list": args(0, b"-s9600", b"memo.txt", b"-fLIST", b""),
    "all_speeds": args(0, b"-s", b"-s19200", b"-s300", b"/S4800", b"-s1200", b"-s600", b"-s2400", b"-s57600"),
    "link_end_names": args(0, b"-e", b"A:DATA.DAT", b"b.txt", b"S2:*.*"),
    "wait_allowed": args(1, b"-w500", b"-w", b"-w-3"),
    "wait_not_allowed": args(0, b"-w500"),
    "unknown_option": args(0, b"-x"),
    "lone_dash": args(0, b"-"),
    "port_zero": args(0, b"-p0"),
    "port_path": args(0, b"-p/dev/null"),
    "list_path_too_long": args(0, b"-f" + b"L" * 300),
    "name_too_long": args(0, b"N" * 130),
    "too_many_names": args(0, *[b"F%d" % i for i in range(257)]),
    "signs_and_spaces": args(0, b"-s  +9600", b"-s-300", b"-p  +0"),
    "utf8_names": args(2, "メモ.txt".encode(), "A:データ".encode(), b"bad\xff\xfe.txt",
                       "\U0001F600.txt".encode(), "\u301c\u00a5".encode()),
    "utf8_wait_long_name": args(3, b"-w10", "日本語".encode() * 12),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("reply_fuzz", REPLY)
write("listfile_fuzz", LISTFILE)
write("options_fuzz", OPTIONS)

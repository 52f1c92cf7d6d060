#!/usr/bin/env python3
# make_fixtures.py - writes the command-text fixtures of the xywrite tests from the format's byte
# layout: text, commands between 0xAE and 0xAF, CR LF line ends, FF-hex characters, 0x1A at the end.
import os

OPEN, CLOSE = b"\xae", b"\xaf"


def cmd(text):
    return OPEN + text.encode("latin-1") + CLOSE


def line(*parts):
    return b"".join(p if isinstance(p, bytes) else p.encode("latin-1") for p in parts) + b"\r\n"


def layout():
    """Margins, tab sets, mode changes, a footnote, a running head, page numbering and a date."""
    return b"".join([
        cmd("LM 10"), cmd("RM 75"), cmd("TP 6"), cmd("PL 54,56,52"), cmd("TS 15,30C,45R,60D"), cmd("LS 1.5"),
        OPEN + b"RHAReport " + cmd("PN") + CLOSE,
        OPEN + b"RFOOdd pages" + CLOSE,
        cmd("SP 3"),
        line("Dated ", cmd("DA Mmmm d, yyyy"), " at ", cmd("TM"), "."),
        line("Plain ", cmd("MDBO"), "bold", cmd("MDNM"), " and ", cmd("MDUL"), "under", cmd("MDNM"), " and ",
             cmd("MDBU"), "both", cmd("MDNM"), " x", cmd("MDSU"), "2", cmd("MDNM"), " H", cmd("MDSD"), "2",
             cmd("MDNM"), "O ", cmd("MDDN"), "struck", cmd("MDNM"), "."),
        line("A claim", OPEN + b"FN1 See the " + cmd("MDBO") + b"source" + cmd("MDNM") + b"." + CLOSE, " stands."),
        line("\tTabbed", "\tcolumns-and~parts"),
        line(cmd("FC"), "Centred title"),
        line(cmd("FL"), "Caf\xffE9 cr\xffE8me, 100\xff20km"),
        line(cmd("PG"), "New page ", cmd("SP iv"), "here"),
        b"\x1a",
        b"bytes after the end are never read",
    ])


def styles():
    """Style definitions and their use by name, next and previous."""
    return b"".join([
        cmd("SS Heading,MD=BO,LM=10,FC"),
        cmd("SS Body,LS=1.0,FL"),
        line(cmd("US Heading"), "Chapter one"),
        line(cmd("NS"), "Body text of the chapter."),
        line(cmd("PS"), "Back to a heading"),
        b"\x1a",
    ])


def columns():
    """Snaking and parallel columns, breaks, notes placed at the end and a reference."""
    return b"".join([
        line(cmd("SN 10,40,45,75"), "Left column text.", cmd("CO 2"), "Right column text.", cmd("SN")),
        line(cmd("CT 0,30,30"), "Cell one", cmd("CO 1"), "Cell two", cmd("EC")),
        line(cmd("NF2"), "An endnote", OPEN + b"FN2 Endnote body." + CLOSE, " and ", cmd("LB target"), "a target."),
        line("See page ", cmd("REF target"), " and ", cmd("C1 item"), "First item ", cmd("C2"), "Sub item"),
        line(cmd("DF"), "Notes above."),
        b"\x1a",
    ])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, maker in (("layout.xy", layout), ("styles.xy", styles), ("columns.xy", columns)):
        with open(os.path.join(here, name), "wb") as f:
            f.write(maker())


if __name__ == "__main__":
    main()

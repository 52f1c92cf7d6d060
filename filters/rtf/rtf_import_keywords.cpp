// rtf_import_keywords.cpp - the sorted key table of the RTF control words and their handlers (generated).
// Made by tools/gen_rtf_keywords.py from rtf_import_vocabulary.txt; do not edit.
#include "rtf_import_keywords.h"

const uint32_t rtf_keys[RTF_KEY_COUNT] = {
    1156u,  // symbol "
    1521u,  // symbol '
    1764u,  // symbol *
    2025u,  // symbol -
    8464u,  // symbol backslash
    9025u,  // symbol _
    9604u,  // b
    10404u,  // f
    11025u,  // i
    13225u,  // s
    13689u,  // u
    13924u,  // v
    15129u,  // symbol {
    15625u,  // symbol }
    15876u,  // symbol ~
    19405u,  // cb
    20205u,  // cf
    21429u,  // fi IF
    22100u,  // dn
    22321u,  // do
    22570u,  // qc
    22634u,  // sa
    22689u,  // li
    22829u,  // sb
    22970u,  // EQ
    22996u,  // RD
    23026u,  // cs
    23060u,  // tb
    23225u,  // ds
    23257u,  // tc TC
    23490u,  // uc
    23629u,  // fs
    23812u,  // hr
    24005u,  // qj
    24021u,  // ri
    24202u,  // mo
    24433u,  // ql
    24601u,  // xe XE
    24641u,  // dy
    24889u,  // sl
    25353u,  // ul
    25765u,  // qr
    25769u,  // sp
    26233u,  // up
    26681u,  // ts
    27637u,  // yr
    27856u,  // tx
    30201u,  // DDE
    31091u,  // mac
    31754u,  // pca
    32469u,  // tab
    32675u,  // #32675
    32729u,  // bin
    33197u,  // red
    33601u,  // REF
    34083u,  // ASK
    34949u,  // par
    35006u,  // min
    35353u,  // uld
    35486u,  // #35486
    35578u,  // TOC
    36026u,  // tqc
    36195u,  // SEQ
    36325u,  // box
    36518u,  // sub
    36585u,  // shp
    36882u,  // SET
    39221u,  // tqr
    39478u,  // row
    39514u,  // ulw
    41009u,  // deff
    42274u,  // DATA
    42763u,  // page PAGE
    43066u,  // DATE
    43330u,  // cell
    43450u,  // shad
    43977u,  // objh
    44186u,  // pich
    44395u,  // keep
    44949u,  // pard
    44957u,  // uldb
    44979u,  // caps
    44990u,  // line
    45158u,  // blue
    45759u,  // ansi
    45850u,  // info INFO
    46097u,  // #46097
    46123u,  // #46123
    46238u,  // LINK
    46399u,  // absw
    46434u,  // itap
    46513u,  // phpg
    46522u,  // #46522
    46563u,  // TIME
    46683u,  // sect
    46826u,  // pict
    47011u,  // cols
    47322u,  // objw
    47531u,  // picw
    48277u,  // ilvl
    48369u,  // brsp
    49022u,  // trqc
    49392u,  // tlth
    49442u,  // #49442
    49621u,  // pvpg
    49653u,  // pgnx
    49681u,  // #49681
    49894u,  // pgny
    50157u,  // NEXT
    50264u,  // trrh
    50473u,  // tlul
    50695u,  // sbys
    50885u,  // trql
    50930u,  // #50930
    51130u,  // outl
    51178u,  // #51178
    52217u,  // trqr
    52490u,  // posx
    52570u,  // chdpa
    52731u,  // posy
    53294u,  // field
    53438u,  // #53438
    53533u,  // #53533
    54359u,  // clmgf
    54499u,  // margb
    54825u,  // chdpl
    55137u,  // #55137
    55200u,  // brdrb
    55582u,  // chatn
    55870u,  // chpgn
    55990u,  // atnid
    56107u,  // green
    56227u,  // tqdec
    56495u,  // keepn
    56559u,  // margl
    56577u,  // chftn
    56683u,  // sectd
    56742u,  // plain
    56800u,  // ftnbj
    56951u,  // clmrg
    57146u,  // phcol
    57260u,  // brdrl
    57654u,  // level
    57726u,  // INDEX
    57730u,  // cellx
    57849u,  // intbl
    57861u,  // ftncn
    57891u,  // margr
    58204u,  // scaps
    58351u,  // margt
    58592u,  // brdrr
    58821u,  // brdrs
    58846u,  // phmrg
    59052u,  // brdrt
    59245u,  // expnd
    59390u,  // linex
    59579u,  // #59579
    59757u,  // brdrw
    59802u,  // title TITLE
    60351u,  // #60351
    60652u,  // ftntj
    60897u,  // tldot
    61411u,  // colsx
    61954u,  // pvmrg
    61971u,  // pagebb
    62121u,  // PRINT
    62291u,  // posxc
    62335u,  // posyb
    62436u,  // QUOTE
    62532u,  // posyc
    62655u,  // super
    62934u,  // trowd
    63074u,  // deftab
    63515u,  // posxi
    63623u,  // header
    63683u,  // chdate
    64154u,  // posxl
    64423u,  // enddoc
    64485u,  // #64485
    64811u,  // posxo
    64847u,  // objemb
    65200u,  // brdrdb
    65255u,  // pgndec
    65486u,  // posxr
    65532u,  // emdash
    65751u,  // endash
    65801u,  // brdrcf
    66187u,  // posyt
    66599u,  // sbkodd
    66619u,  // object
    67180u,  // chtime
    67479u,  // #67479
    67674u,  // #67674
    67813u,  // #67813
    67882u,  // FILLIN
    68064u,  // sbkcol
    68510u,  // paperh
    69130u,  // revbar
    69411u,  // noline
    69637u,  // brdrsh
    69672u,  // SKIPIF
    69679u,  // objsub
    69830u,  // trgaph
    69868u,  // brdrth
    70278u,  // bullet
    70485u,  // #70485
    70790u,  // bgvert
    70860u,  // bgbdiag
    71421u,  // #71421
    71456u,  // column
    71586u,  // NEXTIF
    71650u,  // vertal
    71660u,  // bgfdiag
    71699u,  // footer
    71855u,  // paperw
    71930u,  // ftnsep
    72075u,  // ulnone
    72177u,  // trleft
    72199u,  // buptim
    72352u,  // strike
    72687u,  // author AUTHOR
    73336u,  // SYMBOL
    73377u,  // #73377
    73483u,  // revtim
    73531u,  // nowrap
    73694u,  // pghsxn
    73937u,  // tlhyph
    74027u,  // headerf
    74100u,  // lquote
    74223u,  // IMPORT
    74407u,  // gutter
    74791u,  // REVNUM
    75231u,  // result
    75287u,  // headerl
    75420u,  // posyil
    75432u,  // rquote
    75435u,  // objdata
    75723u,  // deleted
    75892u,  // facingp
    76157u,  // pntext
    76279u,  // clcbpat
    76364u,  // PAGEREF
    76560u,  // #76560
    76619u,  // headerr
    76665u,  // clbrdrb
    76684u,  // bkmkend
    76752u,  // objname
    77039u,  // pgwsxn
    77041u,  // sbkpage
    77079u,  // clcfpat
    77184u,  // shading
    77547u,  // #77547
    77605u,  // brdrbar
    77897u,  // shptxt
    77917u,  // macpict
    78006u,  // doccomm
    78215u,  // clshdng
    78264u,  // headery
    78480u,  // INCLUDE
    78614u,  // keycode
    78713u,  // ansicpg
    78725u,  // clbrdrl
    78769u,  // creatim
    79076u,  // DDEAUTO
    79192u,  // linemod
    79447u,  // #79447
    79642u,  // #79642
    79724u,  // objtime
    79839u,  // #79839
    79844u,  // #79844
    80038u,  // #80038
    80057u,  // clbrdrr
    80319u,  // #80319
    80517u,  // clbrdrt
    80704u,  // sbkeven
    80770u,  // #80770
    81000u,  // sbknone
    81212u,  // subject SUBJECT
    81373u,  // brdrdot
    81451u,  // vertalc
    81572u,  // revised
    81595u,  // pgnlcrm
    81641u,  // comment
    81731u,  // ftnsepc
    81781u,  // bgcross
    81864u,  // #81864
    81874u,  // fldinst
    82059u,  // #82059
    82080u,  // wbitmap
    82103u,  // footerf
    82255u,  // bghoriz
    82256u,  // #82256
    82455u,  // #82455
    82817u,  // brdrbtw
    82886u,  // vertalj
    82955u,  // titlepg
    83005u,  // fonttbl
    83363u,  // footerl
    83409u,  // fldrslt
    83620u,  // pgnucrm
    84695u,  // footerr
    85027u,  // printim
    85106u,  // vertalt
    85623u,  // #85623
    85673u,  // objicemb
    86340u,  // footery
    86391u,  // shpinst
    86545u,  // AUTONUM
    86794u,  // #86794
    86885u,  // FILENAME
    87526u,  // revprop
    87871u,  // #87871
    87893u,  // objalias
    87926u,  // shprslt
    88189u,  // pichgoal
    88460u,  // nestrow
    88504u,  // #88504
    88615u,  // endnhere
    88886u,  // MERGEREC
    89825u,  // SAVEDATE
    89842u,  // brdrhair
    90485u,  // objclass
    90636u,  // piccropb
    91245u,  // EDITTIME
    91534u,  // picwgoal
    91781u,  // bgdcross
    92239u,  // bgdkvert
    92255u,  // clbgvert
    92308u,  // #92308
    92309u,  // bgdkbdiag
    92312u,  // nestcell
    92325u,  // clbgbdiag
    92492u,  // #92492
    92547u,  // chftnsep
    92668u,  // linecont
    92696u,  // piccropl
    92812u,  // TEMPLATE template
    93109u,  // bgdkfdiag
    93125u,  // clbgfdiag
    93604u,  // endnotes
    93658u,  // NUMPAGES
    93827u,  // colortbl
    93917u,  // NUMCHARS
    94028u,  // piccropr
    94224u,  // margbsxn
    94488u,  // piccropt
    94834u,  // pgnlcltr
    94866u,  // COMMENTS
    95458u,  // #95458
    95669u,  // #95669
    96244u,  // operator
    96284u,  // marglsxn
    96580u,  // footnote
    96788u,  // STYLEREF
    96859u,  // pgnucltr
    97616u,  // margrsxn
    97670u,  // picscaled
    97795u,  // pgnstart
    98076u,  // margtsxn
    98090u,  // GLOSSARY
    98353u,  // landscape
    98502u,  // ftnstart
    98597u,  // #98597
    98994u,  // keywords KEYWORDS
    99260u,  // clbgdkhor
    99313u,  // dxfrtext
    100294u,  // hyphhotz
    100297u,  // lineppage
    100373u,  // NUMWORDS
    100883u,  // listtext
    100993u,  // dfrmtxtx
    102070u,  // picscalex
    102311u,  // picscaley
    102348u,  // chftnsepc
    102402u,  // wmetafile
    103230u,  // bgdkcross
    103246u,  // clbgcross
    103704u,  // bgdkhoriz
    103720u,  // clbghoriz
    104789u,  // wbmplanes
    105187u,  // PRINTDATE
    105368u,  // ldblquote
    106700u,  // rdblquote
    106925u,  // bkmkstart
    107233u,  // #107233
    107532u,  // linestart
    107816u,  // #107816
    109059u,  // lndscpsxn
    109130u,  // CREATEDATE
    109182u,  // MERGEFIELD
    109585u,  // widowctrl
    109738u,  // #109738
    110042u,  // revisions
    111020u,  // pgnstarts
    112037u,  // linebetcol
    113230u,  // bgdkdcross
    113246u,  // clbgdcross
    113584u,  // #113584
    113704u,  // clbgdkvert
    113774u,  // clbgdkbdiag
    114132u,  // guttersxn
    114574u,  // clbgdkfdiag
    117697u,  // annotation
    118258u,  // #118258
    118655u,  // #118655
    119110u,  // margmirror
    120482u,  // AUTONUMLGL
    120757u,  // linestarts
    120992u,  // pgnrestart
    121086u,  // stylesheet
    121699u,  // ftnrestart
    122238u,  // #122238
    123333u,  // GOTOBUTTON
    123594u,  // nosupersub
    124695u,  // clbgdkcross
    125698u,  // #125698
    125917u,  // dptxbxtext
    126011u,  // AUTONUMOUT
    128758u,  // LASTSAVEDBY
    130729u,  // linerestart
    132935u,  // #132935
    134695u,  // clbgdkdcross
    140962u,  // nonesttables
    142790u,  // wbmbitspixel
    156231u,  // wbmwidthbytes
    166946u,  // nesttableprops
    197368u,  // listoverridetable
};

const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1] = {
    {RH_dbchar, 0, "\" "},  // symbol "
    {RH_hexchar, 0, "' "},  // symbol '
    {RH_star, 0, "* "},  // symbol *
    {RH_softhyphen, 0, "- "},  // symbol -
    {RH_literal, 0, "\\ "},  // symbol backslash
    {RH_nbhyphen, 0, "_ "},  // symbol _
    {RH_charflag, 0, "b "},  // b
    {RH_font, 0, "f "},  // f
    {RH_charflag, 1, "i "},  // i
    {RH_style, 0, "s "},  // s
    {RH_unicode, 0, "u "},  // u
    {RH_charflag, 7, "v "},  // v
    {RH_literal, 0, "{ "},  // symbol {
    {RH_literal, 0, "} "},  // symbol }
    {RH_hardspace, 0, "~ "},  // symbol ~
    {RH_nothing, 0, "cb "},  // cb
    {RH_colour, 0, "cf "},  // cf
    {RH_fi, 0, "fi if "},  // fi IF
    {RH_updn, 1, "dn "},  // dn
    {RH_nothing, 0, "do "},  // do
    {RH_align, 2, "qc "},  // qc
    {RH_parval, 1, "sa "},  // sa
    {RH_li, 0, "li "},  // li
    {RH_parval, 0, "sb "},  // sb
    {RH_skipgroup, 0, "eq "},  // EQ
    {RH_mergecmd, 47, "rd "},  // RD
    {RH_style, 0, "cs "},  // cs
    {RH_tabkind, 8, "tb "},  // tb
    {RH_style, 0, "ds "},  // ds
    {RH_tc, 0, "tc tc "},  // tc TC
    {RH_uc, 0, "uc "},  // uc
    {RH_fontsize, 0, "fs "},  // fs
    {RH_datepart, 3, "hr "},  // hr
    {RH_align, 1, "qj "},  // qj
    {RH_ri, 0, "ri "},  // ri
    {RH_datepart, 1, "mo "},  // mo
    {RH_align, 0, "ql "},  // ql
    {RH_xe, 0, "xe xe "},  // xe XE
    {RH_datepart, 2, "dy "},  // dy
    {RH_linespacing, 0, "sl "},  // sl
    {RH_underline, 0, "ul "},  // ul
    {RH_align, 3, "qr "},  // qr
    {RH_skipgroup, 0, "sp "},  // sp
    {RH_updn, 0, "up "},  // up
    {RH_style, 0, "ts "},  // ts
    {RH_datepart, 0, "yr "},  // yr
    {RH_tx, 0, "tx "},  // tx
    {RH_dde, 0, "dde "},  // DDE
    {RH_codepage, 10001, "mac "},  // mac
    {RH_codepage, 850, "pca "},  // pca
    {RH_tab, 0, "tab "},  // tab
    {RH_nothing, 0, "*"},  // #32675
    {RH_bin, 0, "bin "},  // bin
    {RH_unknown, 0, "red "},  // red
    {RH_mergecmd, 92, "ref "},  // REF
    {RH_ask, 0, "ask "},  // ASK
    {RH_par, 0, "par "},  // par
    {RH_datepart, 4, "min "},  // min
    {RH_underline, 2, "uld "},  // uld
    {RH_nothing, 0, "*"},  // #35486
    {RH_genlist, 1, "toc "},  // TOC
    {RH_tabkind, 2, "tqc "},  // tqc
    {RH_skipgroup, 0, "seq "},  // SEQ
    {RH_border, 32, "box "},  // box
    {RH_updn, 3, "sub "},  // sub
    {RH_shape, 0, "shp "},  // shp
    {RH_mergecmd, 288, "set "},  // SET
    {RH_tabkind, 1, "tqr "},  // tqr
    {RH_row, 0, "row "},  // row
    {RH_underline, 1, "ulw "},  // ulw
    {RH_deff, 0, "deff "},  // deff
    {RH_ask, 1, "data "},  // DATA
    {RH_page, 0, "page page "},  // page PAGE
    {RH_fielddate, 0, "date "},  // DATE
    {RH_cell, 0, "cell "},  // cell
    {RH_charflag, 4, "shad "},  // shad
    {RH_objsize, 1, "objh "},  // objh
    {RH_pichdr, 3, "pich "},  // pich
    {RH_keep, 0, "keep "},  // keep
    {RH_pard, 0, "pard "},  // pard
    {RH_underline, 3, "uldb "},  // uldb
    {RH_charflag, 6, "caps "},  // caps
    {RH_line, 0, "line "},  // line
    {RH_unknown, 0, "blue "},  // blue
    {RH_nothing, 0, "ansi "},  // ansi
    {RH_info, 0, "info info "},  // info INFO
    {RH_nothing, 0, "*"},  // #46097
    {RH_nothing, 0, "*"},  // #46123
    {RH_dde, 0, "link "},  // LINK
    {RH_frame, 2, "absw "},  // absw
    {RH_itap, 0, "itap "},  // itap
    {RH_href, 2, "phpg "},  // phpg
    {RH_nothing, 0, "*"},  // #46522
    {RH_fielddate, 1, "time "},  // TIME
    {RH_sect, 0, "sect "},  // sect
    {RH_pict, 0, "pict "},  // pict
    {RH_sec, 18, "cols "},  // cols
    {RH_objsize, 0, "objw "},  // objw
    {RH_pichdr, 2, "picw "},  // picw
    {RH_ilvl, 0, "ilvl "},  // ilvl
    {RH_brsp, 0, "brsp "},  // brsp
    {RH_trq, 2, "trqc "},  // trqc
    {RH_tabkind, 128, "tlth "},  // tlth
    {RH_frame, 2, "*"},  // #49442
    {RH_vref, 1, "pvpg "},  // pvpg
    {RH_sec, 11, "pgnx "},  // pgnx
    {RH_posxdist, 0, "*"},  // #49681
    {RH_sec, 12, "pgny "},  // pgny
    {RH_mergenext, 0, "next "},  // NEXT
    {RH_rowval, 1, "trrh "},  // trrh
    {RH_tabkind, 64, "tlul "},  // tlul
    {RH_parflag, 8, "sbys "},  // sbys
    {RH_trq, 0, "trql "},  // trql
    {RH_nothing, 0, "*"},  // #50930
    {RH_charflag, 3, "outl "},  // outl
    {RH_nothing, 0, "*"},  // #51178
    {RH_trq, 1, "trqr "},  // trqr
    {RH_frame, 0, "posx "},  // posx
    {RH_chdate, 0, "chdpa "},  // chdpa
    {RH_frame, 1, "posy "},  // posy
    {RH_field, 0, "field "},  // field
    {RH_nothing, 0, "*"},  // #53438
    {RH_chftn, 0, "*"},  // #53533
    {RH_clmgf, 0, "clmgf "},  // clmgf
    {RH_doc, 5, "margb "},  // margb
    {RH_chdate, 0, "chdpl "},  // chdpl
    {RH_nothing, 0, "*"},  // #55137
    {RH_border, 2, "brdrb "},  // brdrb
    {RH_nothing, 0, "chatn "},  // chatn
    {RH_chpgn, 0, "chpgn "},  // chpgn
    {RH_annotation, 0, "atnid "},  // atnid
    {RH_unknown, 0, "green "},  // green
    {RH_tabkind, 4, "tqdec "},  // tqdec
    {RH_parflag, 4, "keepn "},  // keepn
    {RH_doc, 2, "margl "},  // margl
    {RH_chftn, 0, "chftn "},  // chftn
    {RH_sectd, 0, "sectd "},  // sectd
    {RH_plain, 0, "plain "},  // plain
    {RH_notepos, 64, "ftnbj "},  // ftnbj
    {RH_clmrg, 0, "clmrg "},  // clmrg
    {RH_href, 1, "phcol "},  // phcol
    {RH_border, 4, "brdrl "},  // brdrl
    {RH_parval, 2, "level "},  // level
    {RH_genlist, 0, "index "},  // INDEX
    {RH_cellx, 0, "cellx "},  // cellx
    {RH_intbl, 0, "intbl "},  // intbl
    {RH_doc, 19, "ftncn "},  // ftncn
    {RH_doc, 3, "margr "},  // margr
    {RH_charflag, 5, "scaps "},  // scaps
    {RH_doc, 4, "margt "},  // margt
    {RH_border, 8, "brdrr "},  // brdrr
    {RH_brstyle, 1, "brdrs "},  // brdrs
    {RH_href, 0, "phmrg "},  // phmrg
    {RH_border, 1, "brdrt "},  // brdrt
    {RH_expnd, 0, "expnd "},  // expnd
    {RH_sec, 16, "linex "},  // linex
    {RH_nothing, 0, "*"},  // #59579
    {RH_brdrw, 0, "brdrw "},  // brdrw
    {RH_infoitem, 0, "title title "},  // title TITLE
    {RH_nothing, 0, "*"},  // #60351
    {RH_notepos, 32, "ftntj "},  // ftntj
    {RH_tabkind, 16, "tldot "},  // tldot
    {RH_sec, 19, "colsx "},  // colsx
    {RH_vref, 0, "pvmrg "},  // pvmrg
    {RH_parflag, 16, "pagebb "},  // pagebb
    {RH_skipgroup, 0, "print "},  // PRINT
    {RH_halign, 2, "posxc "},  // posxc
    {RH_valign, 3, "posyb "},  // posyb
    {RH_skipgroup, 0, "quote "},  // QUOTE
    {RH_valign, 2, "posyc "},  // posyc
    {RH_updn, 2, "super "},  // super
    {RH_trowd, 0, "trowd "},  // trowd
    {RH_doc, 9, "deftab "},  // deftab
    {RH_halign, 4, "posxi "},  // posxi
    {RH_headfoot, 0, "header "},  // header
    {RH_chdate, 0, "chdate "},  // chdate
    {RH_halign, 0, "posxl "},  // posxl
    {RH_notepos, 16, "enddoc "},  // enddoc
    {RH_nothing, 0, "*"},  // #64485
    {RH_halign, 8, "posxo "},  // posxo
    {RH_objemb, 0, "objemb "},  // objemb
    {RH_brstyle, 2, "brdrdb "},  // brdrdb
    {RH_pgnstyle, 1, "pgndec "},  // pgndec
    {RH_halign, 1, "posxr "},  // posxr
    {RH_special, 6, "emdash "},  // emdash
    {RH_special, 5, "endash "},  // endash
    {RH_brdrcf, 0, "brdrcf "},  // brdrcf
    {RH_valign, 1, "posyt "},  // posyt
    {RH_sbk, 8, "sbkodd "},  // sbkodd
    {RH_object, 0, "object "},  // object
    {RH_chdate, 1, "chtime "},  // chtime
    {RH_nothing, 0, "*"},  // #67479
    {RH_nothing, 0, "*"},  // #67674
    {RH_chftn, 0, "*"},  // #67813
    {RH_mergecmd, 96, "fillin "},  // FILLIN
    {RH_sbk, 1, "sbkcol "},  // sbkcol
    {RH_doc, 1, "paperh "},  // paperh
    {RH_doc, 14, "revbar "},  // revbar
    {RH_parflag, 32, "noline "},  // noline
    {RH_brstyle, 3, "brdrsh "},  // brdrsh
    {RH_skipgroup, 0, "skipif "},  // SKIPIF
    {RH_objnodata, 0, "objsub "},  // objsub
    {RH_rowval, 0, "trgaph "},  // trgaph
    {RH_brstyle, 5, "brdrth "},  // brdrth
    {RH_special, 0, "bullet "},  // bullet
    {RH_nothing, 0, "*"},  // #70485
    {RH_pattern, 3000, "bgvert "},  // bgvert
    {RH_pattern, 3000, "bgbdiag "},  // bgbdiag
    {RH_nothing, 0, "*"},  // #71421
    {RH_page, 0, "column "},  // column
    {RH_skipgroup, 0, "nextif "},  // NEXTIF
    {RH_vertalign, 1, "vertal "},  // vertal
    {RH_pattern, 3000, "bgfdiag "},  // bgfdiag
    {RH_headfoot, 4, "footer "},  // footer
    {RH_doc, 0, "paperw "},  // paperw
    {RH_skipgroup, 0, "ftnsep "},  // ftnsep
    {RH_ulnone, 0, "ulnone "},  // ulnone
    {RH_rowval, 2, "trleft "},  // trleft
    {RH_infodate, 1, "buptim "},  // buptim
    {RH_charflag, 2, "strike "},  // strike
    {RH_infoitem, 2, "author author "},  // author AUTHOR
    {RH_symbol, 0, "symbol "},  // SYMBOL
    {RH_nothing, 0, "*"},  // #73377
    {RH_infodate, 1, "revtim "},  // revtim
    {RH_nowrap, 0, "nowrap "},  // nowrap
    {RH_sec, 3, "pghsxn "},  // pghsxn
    {RH_tabkind, 32, "tlhyph "},  // tlhyph
    {RH_headfoot, 3, "headerf "},  // headerf
    {RH_special, 1, "lquote "},  // lquote
    {RH_import, 0, "import "},  // IMPORT
    {RH_doc, 7, "gutter "},  // gutter
    {RH_skipgroup, 0, "revnum "},  // REVNUM
    {RH_result, 0, "result "},  // result
    {RH_headfoot, 1, "headerl "},  // headerl
    {RH_valign, 0, "posyil "},  // posyil
    {RH_special, 2, "rquote "},  // rquote
    {RH_objdata, 0, "objdata "},  // objdata
    {RH_charflag, 2, "deleted "},  // deleted
    {RH_doc, 6, "facingp "},  // facingp
    {RH_listtext, 0, "pntext "},  // pntext
    {RH_clcolour, 1, "clcbpat "},  // clcbpat
    {RH_skipgroup, 0, "pageref "},  // PAGEREF
    {RH_nothing, 0, "*"},  // #76560
    {RH_headfoot, 2, "headerr "},  // headerr
    {RH_clbrdr, 1, "clbrdrb "},  // clbrdrb
    {RH_bookmark, 4, "bkmkend "},  // bkmkend
    {RH_objname, 0, "objname "},  // objname
    {RH_sec, 2, "pgwsxn "},  // pgwsxn
    {RH_sbk, 2, "sbkpage "},  // sbkpage
    {RH_clcolour, 0, "clcfpat "},  // clcfpat
    {RH_shading, 0, "shading "},  // shading
    {RH_nothing, 0, "*"},  // #77547
    {RH_border, 4, "brdrbar "},  // brdrbar
    {RH_shapetext, 0, "shptxt "},  // shptxt
    {RH_macpict, 0, "macpict "},  // macpict
    {RH_infoitem, 5, "doccomm "},  // doccomm
    {RH_shading, 0, "clshdng "},  // clshdng
    {RH_sec, 13, "headery "},  // headery
    {RH_include, 0, "include "},  // INCLUDE
    {RH_skipgroup, 0, "keycode "},  // keycode
    {RH_ansicpg, 0, "ansicpg "},  // ansicpg
    {RH_clbrdr, 2, "clbrdrl "},  // clbrdrl
    {RH_infodate, 0, "creatim "},  // creatim
    {RH_dde, 1, "ddeauto "},  // DDEAUTO
    {RH_sec, 15, "linemod "},  // linemod
    {RH_pgnstyle, 32, "*"},  // #79447
    {RH_pgnstyle, 64, "*"},  // #79642
    {RH_objtime, 0, "objtime "},  // objtime
    {RH_pgnstyle, 64, "*"},  // #79839
    {RH_skipgroup, 0, "*"},  // #79844
    {RH_pgnstyle, 64, "*"},  // #80038
    {RH_clbrdr, 3, "clbrdrr "},  // clbrdrr
    {RH_par, 0, "*"},  // #80319
    {RH_clbrdr, 0, "clbrdrt "},  // clbrdrt
    {RH_sbk, 4, "sbkeven "},  // sbkeven
    {RH_nothing, 0, "*"},  // #80770
    {RH_sbk, 0, "sbknone "},  // sbknone
    {RH_infoitem, 1, "subject subject "},  // subject SUBJECT
    {RH_brstyle, 4, "brdrdot "},  // brdrdot
    {RH_vertalign, 2, "vertalc "},  // vertalc
    {RH_revised, 0, "revised "},  // revised
    {RH_pgnstyle, 4, "pgnlcrm "},  // pgnlcrm
    {RH_infoitem, 5, "comment "},  // comment
    {RH_skipgroup, 0, "ftnsepc "},  // ftnsepc
    {RH_pattern, 3000, "bgcross "},  // bgcross
    {RH_chpgn, 0, "*"},  // #81864
    {RH_fldinst, 0, "fldinst "},  // fldinst
    {RH_chpgn, 0, "*"},  // #82059
    {RH_pichdr, 1, "wbitmap "},  // wbitmap
    {RH_headfoot, 7, "footerf "},  // footerf
    {RH_pattern, 3000, "bghoriz "},  // bghoriz
    {RH_chpgn, 0, "*"},  // #82256
    {RH_chpgn, 0, "*"},  // #82455
    {RH_border, 2, "brdrbtw "},  // brdrbtw
    {RH_vertalign, 4, "vertalj "},  // vertalj
    {RH_titlepg, 0, "titlepg "},  // titlepg
    {RH_fonttbl, 0, "fonttbl "},  // fonttbl
    {RH_headfoot, 5, "footerl "},  // footerl
    {RH_fldrslt, 0, "fldrslt "},  // fldrslt
    {RH_pgnstyle, 2, "pgnucrm "},  // pgnucrm
    {RH_headfoot, 6, "footerr "},  // footerr
    {RH_infodate, 1, "printim "},  // printim
    {RH_vertalign, 0, "vertalt "},  // vertalt
    {RH_headfoot, 8, "*"},  // #85623
    {RH_objnodata, 0, "objicemb "},  // objicemb
    {RH_sec, 14, "footery "},  // footery
    {RH_nothing, 0, "shpinst "},  // shpinst
    {RH_paranum, 1, "autonum "},  // AUTONUM
    {RH_framed, 0, "*"},  // #86794
    {RH_skipgroup, 0, "filename "},  // FILENAME
    {RH_doc, 13, "revprop "},  // revprop
    {RH_nothing, 0, "*"},  // #87871
    {RH_skipgroup, 0, "objalias "},  // objalias
    {RH_shaperesult, 0, "shprslt "},  // shprslt
    {RH_pichdr, 5, "pichgoal "},  // pichgoal
    {RH_nothing, 0, "nestrow "},  // nestrow
    {RH_footnote, 0, "*"},  // #88504
    {RH_sec, 21, "endnhere "},  // endnhere
    {RH_skipgroup, 0, "mergerec "},  // MERGEREC
    {RH_skipgroup, 0, "savedate "},  // SAVEDATE
    {RH_brstyle, 1, "brdrhair "},  // brdrhair
    {RH_skipgroup, 0, "objclass "},  // objclass
    {RH_pichdr, 10, "piccropb "},  // piccropb
    {RH_skipgroup, 0, "edittime "},  // EDITTIME
    {RH_pichdr, 4, "picwgoal "},  // picwgoal
    {RH_pattern, 6000, "bgdcross "},  // bgdcross
    {RH_pattern, 6000, "bgdkvert "},  // bgdkvert
    {RH_clpattern, 10, "clbgvert "},  // clbgvert
    {RH_skipgroup, 0, "*"},  // #92308
    {RH_pattern, 6000, "bgdkbdiag "},  // bgdkbdiag
    {RH_line, 0, "nestcell "},  // nestcell
    {RH_clpattern, 12, "clbgbdiag "},  // clbgbdiag
    {RH_sec, 10, "*"},  // #92492
    {RH_nothing, 0, "chftnsep "},  // chftnsep
    {RH_linemode, 4, "linecont "},  // linecont
    {RH_pichdr, 11, "piccropl "},  // piccropl
    {RH_skipgroup, 0, "template template "},  // TEMPLATE template
    {RH_pattern, 6000, "bgdkfdiag "},  // bgdkfdiag
    {RH_clpattern, 14, "clbgfdiag "},  // clbgfdiag
    {RH_notepos, 8, "endnotes "},  // endnotes
    {RH_skipgroup, 0, "numpages "},  // NUMPAGES
    {RH_colortbl, 0, "colortbl "},  // colortbl
    {RH_skipgroup, 0, "numchars "},  // NUMCHARS
    {RH_pichdr, 12, "piccropr "},  // piccropr
    {RH_sec, 7, "margbsxn "},  // margbsxn
    {RH_pichdr, 9, "piccropt "},  // piccropt
    {RH_pgnstyle, 16, "pgnlcltr "},  // pgnlcltr
    {RH_skipgroup, 0, "comments "},  // COMMENTS
    {RH_doc, 15, "*"},  // #95458
    {RH_footnote, 0, "*"},  // #95669
    {RH_infoitem, 3, "operator "},  // operator
    {RH_sec, 4, "marglsxn "},  // marglsxn
    {RH_footnote, 0, "footnote "},  // footnote
    {RH_skipgroup, 0, "styleref "},  // STYLEREF
    {RH_pgnstyle, 8, "pgnucltr "},  // pgnucltr
    {RH_sec, 5, "margrsxn "},  // margrsxn
    {RH_pichdr, 8, "picscaled "},  // picscaled
    {RH_doc, 17, "pgnstart "},  // pgnstart
    {RH_sec, 6, "margtsxn "},  // margtsxn
    {RH_skipgroup, 0, "glossary "},  // GLOSSARY
    {RH_doc, 8, "landscape "},  // landscape
    {RH_doc, 15, "ftnstart "},  // ftnstart
    {RH_nothing, 0, "*"},  // #98597
    {RH_infoitem, 4, "keywords keywords "},  // keywords KEYWORDS
    {RH_clpattern, 8, "clbgdkhor "},  // clbgdkhor
    {RH_frame, 3, "dxfrtext "},  // dxfrtext
    {RH_doc, 11, "hyphhotz "},  // hyphhotz
    {RH_linemode, 2, "lineppage "},  // lineppage
    {RH_skipgroup, 0, "numwords "},  // NUMWORDS
    {RH_listtext, 0, "listtext "},  // listtext
    {RH_frame, 3, "dfrmtxtx "},  // dfrmtxtx
    {RH_pichdr, 6, "picscalex "},  // picscalex
    {RH_pichdr, 7, "picscaley "},  // picscaley
    {RH_nothing, 0, "chftnsepc "},  // chftnsepc
    {RH_pichdr, 0, "wmetafile "},  // wmetafile
    {RH_pattern, 6000, "bgdkcross "},  // bgdkcross
    {RH_clpattern, 4, "clbgcross "},  // clbgcross
    {RH_pattern, 6000, "bgdkhoriz "},  // bgdkhoriz
    {RH_clpattern, 8, "clbghoriz "},  // clbghoriz
    {RH_pichdr, 14, "wbmplanes "},  // wbmplanes
    {RH_skipgroup, 0, "printdate "},  // PRINTDATE
    {RH_special, 3, "ldblquote "},  // ldblquote
    {RH_special, 4, "rdblquote "},  // rdblquote
    {RH_bookmark, 2, "bkmkstart "},  // bkmkstart
    {RH_skipgroup, 0, "*"},  // #107233
    {RH_doc, 18, "linestart "},  // linestart
    {RH_footnote, 0, "*"},  // #107816
    {RH_sec, 9, "lndscpsxn "},  // lndscpsxn
    {RH_skipgroup, 0, "createdate "},  // CREATEDATE
    {RH_mergecmd, 54, "mergefield "},  // MERGEFIELD
    {RH_doc, 10, "widowctrl "},  // widowctrl
    {RH_doc, 15, "*"},  // #109738
    {RH_doc, 12, "revisions "},  // revisions
    {RH_sec, 0, "pgnstarts "},  // pgnstarts
    {RH_sec, 20, "linebetcol "},  // linebetcol
    {RH_pattern, 6000, "bgdkdcross "},  // bgdkdcross
    {RH_clpattern, 6, "clbgdcross "},  // clbgdcross
    {RH_skipgroup, 0, "*"},  // #113584
    {RH_clpattern, 10, "clbgdkvert "},  // clbgdkvert
    {RH_clpattern, 12, "clbgdkbdiag "},  // clbgdkbdiag
    {RH_sec, 8, "guttersxn "},  // guttersxn
    {RH_clpattern, 14, "clbgdkfdiag "},  // clbgdkfdiag
    {RH_annotation, 0, "annotation "},  // annotation
    {RH_skipgroup, 0, "*"},  // #118258
    {RH_doc, 16, "*"},  // #118655
    {RH_nothing, 0, "margmirror "},  // margmirror
    {RH_paranum, 2, "autonumlgl "},  // AUTONUMLGL
    {RH_sec, 17, "linestarts "},  // linestarts
    {RH_sec, 1, "pgnrestart "},  // pgnrestart
    {RH_stylesheet, 0, "stylesheet "},  // stylesheet
    {RH_doc, 16, "ftnrestart "},  // ftnrestart
    {RH_skipgroup, 0, "*"},  // #122238
    {RH_skipgroup, 0, "gotobutton "},  // GOTOBUTTON
    {RH_updn, 4, "nosupersub "},  // nosupersub
    {RH_clpattern, 16, "clbgdkcross "},  // clbgdkcross
    {RH_importname, 0, "*"},  // #125698
    {RH_nothing, 0, "dptxbxtext "},  // dptxbxtext
    {RH_paranum, 0, "autonumout "},  // AUTONUMOUT
    {RH_skipgroup, 0, "lastsavedby "},  // LASTSAVEDBY
    {RH_linemode, 1, "linerestart "},  // linerestart
    {RH_doc, 16, "*"},  // #132935
    {RH_clpattern, 16, "clbgdkdcross "},  // clbgdkdcross
    {RH_skipgroup, 0, "nonesttables "},  // nonesttables
    {RH_pichdr, 13, "wbmbitspixel "},  // wbmbitspixel
    {RH_pichdr, 15, "wbmwidthbytes "},  // wbmwidthbytes
    {RH_nestprops, 0, "nesttableprops "},  // nesttableprops
    {RH_listoverridetable, 0, "listoverridetable "},  // listoverridetable
    {RH_unknown, 0, ""},
};

const char* const rtf_handler_names[RH_COUNT] = {
    "unknown",
    "nothing",
    "codepage",
    "ansicpg",
    "unicode",
    "uc",
    "deff",
    "doc",
    "notepos",
    "skipgroup",
    "sectd",
    "sbk",
    "sec",
    "pgnstyle",
    "linemode",
    "vertalign",
    "titlepg",
    "pard",
    "ilvl",
    "listtext",
    "listoverridetable",
    "style",
    "align",
    "fi",
    "li",
    "ri",
    "parval",
    "linespacing",
    "keep",
    "parflag",
    "tx",
    "tabkind",
    "border",
    "brstyle",
    "brdrw",
    "brsp",
    "brdrcf",
    "shading",
    "pattern",
    "stylesheet",
    "frame",
    "halign",
    "posxdist",
    "valign",
    "vref",
    "href",
    "nowrap",
    "framed",
    "intbl",
    "trowd",
    "trq",
    "rowval",
    "cellx",
    "clmgf",
    "clmrg",
    "clbrdr",
    "clcolour",
    "clpattern",
    "cell",
    "row",
    "nestprops",
    "itap",
    "shape",
    "shapetext",
    "shaperesult",
    "plain",
    "charflag",
    "font",
    "fontsize",
    "expnd",
    "underline",
    "ulnone",
    "updn",
    "revised",
    "colour",
    "fonttbl",
    "colortbl",
    "hexchar",
    "dbchar",
    "hardspace",
    "softhyphen",
    "nbhyphen",
    "literal",
    "special",
    "chdate",
    "chpgn",
    "chftn",
    "par",
    "line",
    "page",
    "sect",
    "tab",
    "footnote",
    "headfoot",
    "annotation",
    "info",
    "infoitem",
    "infodate",
    "datepart",
    "field",
    "fldinst",
    "fldrslt",
    "star",
    "mergecmd",
    "mergenext",
    "ask",
    "fielddate",
    "paranum",
    "genlist",
    "include",
    "import",
    "importname",
    "dde",
    "xe",
    "tc",
    "symbol",
    "bookmark",
    "pict",
    "pichdr",
    "macpict",
    "bin",
    "result",
    "object",
    "objemb",
    "objnodata",
    "objname",
    "objtime",
    "objdata",
    "objsize",
};

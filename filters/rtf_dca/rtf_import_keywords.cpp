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
    13924u,  // v
    15129u,  // symbol {
    15625u,  // symbol }
    15876u,  // symbol ~
    19405u,  // cb
    20205u,  // cf
    21429u,  // fi IF
    22100u,  // dn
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
    26233u,  // up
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
    46513u,  // phpg
    46522u,  // #46522
    46563u,  // TIME
    46683u,  // sect
    46826u,  // pict
    47011u,  // cols
    47322u,  // objw
    47531u,  // picw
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
    77917u,  // macpict
    78006u,  // doccomm
    78215u,  // clshdng
    78264u,  // headery
    78480u,  // INCLUDE
    78614u,  // keycode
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
    86545u,  // AUTONUM
    86794u,  // #86794
    86885u,  // FILENAME
    87526u,  // revprop
    87871u,  // #87871
    87893u,  // objalias
    88189u,  // pichgoal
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
    124695u,  // clbgdkcross
    125698u,  // #125698
    126011u,  // AUTONUMOUT
    128758u,  // LASTSAVEDBY
    130729u,  // linerestart
    132935u,  // #132935
    134695u,  // clbgdkdcross
    142790u,  // wbmbitspixel
    156231u,  // wbmwidthbytes
};

const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1] = {
    {RH_dbchar, 0},  // symbol "
    {RH_hexchar, 0},  // symbol '
    {RH_star, 0},  // symbol *
    {RH_softhyphen, 0},  // symbol -
    {RH_literal, 0},  // symbol backslash
    {RH_nbhyphen, 0},  // symbol _
    {RH_charflag, 0},  // b
    {RH_font, 0},  // f
    {RH_charflag, 1},  // i
    {RH_style, 0},  // s
    {RH_charflag, 7},  // v
    {RH_literal, 0},  // symbol {
    {RH_literal, 0},  // symbol }
    {RH_hardspace, 0},  // symbol ~
    {RH_nothing, 0},  // cb
    {RH_colour, 0},  // cf
    {RH_fi, 0},  // fi IF
    {RH_updn, 1},  // dn
    {RH_align, 2},  // qc
    {RH_parval, 1},  // sa
    {RH_li, 0},  // li
    {RH_parval, 0},  // sb
    {RH_skipgroup, 0},  // EQ
    {RH_mergecmd, 47},  // RD
    {RH_style, 0},  // cs
    {RH_tabkind, 8},  // tb
    {RH_style, 0},  // ds
    {RH_tc, 0},  // tc TC
    {RH_fontsize, 0},  // fs
    {RH_datepart, 3},  // hr
    {RH_align, 1},  // qj
    {RH_ri, 0},  // ri
    {RH_datepart, 1},  // mo
    {RH_align, 0},  // ql
    {RH_xe, 0},  // xe XE
    {RH_datepart, 2},  // dy
    {RH_linespacing, 0},  // sl
    {RH_underline, 0},  // ul
    {RH_align, 3},  // qr
    {RH_updn, 0},  // up
    {RH_datepart, 0},  // yr
    {RH_tx, 0},  // tx
    {RH_dde, 0},  // DDE
    {RH_codepage, 10001},  // mac
    {RH_codepage, 850},  // pca
    {RH_tab, 0},  // tab
    {RH_nothing, 0},  // #32675
    {RH_pichdr, 16},  // bin
    {RH_unknown, 0},  // red
    {RH_mergecmd, 92},  // REF
    {RH_ask, 0},  // ASK
    {RH_par, 0},  // par
    {RH_datepart, 4},  // min
    {RH_underline, 2},  // uld
    {RH_nothing, 0},  // #35486
    {RH_genlist, 1},  // TOC
    {RH_tabkind, 2},  // tqc
    {RH_skipgroup, 0},  // SEQ
    {RH_border, 32},  // box
    {RH_mergecmd, 288},  // SET
    {RH_tabkind, 1},  // tqr
    {RH_row, 0},  // row
    {RH_underline, 1},  // ulw
    {RH_deff, 0},  // deff
    {RH_ask, 1},  // DATA
    {RH_page, 0},  // page PAGE
    {RH_fielddate, 0},  // DATE
    {RH_cell, 0},  // cell
    {RH_charflag, 4},  // shad
    {RH_objsize, 1},  // objh
    {RH_pichdr, 3},  // pich
    {RH_keep, 0},  // keep
    {RH_pard, 0},  // pard
    {RH_underline, 3},  // uldb
    {RH_charflag, 6},  // caps
    {RH_line, 0},  // line
    {RH_unknown, 0},  // blue
    {RH_nothing, 0},  // ansi
    {RH_info, 0},  // info INFO
    {RH_nothing, 0},  // #46097
    {RH_nothing, 0},  // #46123
    {RH_dde, 0},  // LINK
    {RH_frame, 2},  // absw
    {RH_href, 2},  // phpg
    {RH_nothing, 0},  // #46522
    {RH_fielddate, 1},  // TIME
    {RH_sect, 0},  // sect
    {RH_pict, 0},  // pict
    {RH_sec, 18},  // cols
    {RH_objsize, 0},  // objw
    {RH_pichdr, 2},  // picw
    {RH_brsp, 0},  // brsp
    {RH_trq, 2},  // trqc
    {RH_tabkind, 128},  // tlth
    {RH_frame, 2},  // #49442
    {RH_vref, 1},  // pvpg
    {RH_sec, 11},  // pgnx
    {RH_posxdist, 0},  // #49681
    {RH_sec, 12},  // pgny
    {RH_mergenext, 0},  // NEXT
    {RH_rowval, 1},  // trrh
    {RH_tabkind, 64},  // tlul
    {RH_parflag, 8},  // sbys
    {RH_trq, 0},  // trql
    {RH_nothing, 0},  // #50930
    {RH_charflag, 3},  // outl
    {RH_nothing, 0},  // #51178
    {RH_trq, 1},  // trqr
    {RH_frame, 0},  // posx
    {RH_chdate, 0},  // chdpa
    {RH_frame, 1},  // posy
    {RH_field, 0},  // field
    {RH_nothing, 0},  // #53438
    {RH_chftn, 0},  // #53533
    {RH_clmgf, 0},  // clmgf
    {RH_doc, 5},  // margb
    {RH_chdate, 0},  // chdpl
    {RH_nothing, 0},  // #55137
    {RH_border, 2},  // brdrb
    {RH_nothing, 0},  // chatn
    {RH_chpgn, 0},  // chpgn
    {RH_annotation, 0},  // atnid
    {RH_unknown, 0},  // green
    {RH_tabkind, 4},  // tqdec
    {RH_parflag, 4},  // keepn
    {RH_doc, 2},  // margl
    {RH_chftn, 0},  // chftn
    {RH_sectd, 0},  // sectd
    {RH_plain, 0},  // plain
    {RH_notepos, 64},  // ftnbj
    {RH_clmrg, 0},  // clmrg
    {RH_href, 1},  // phcol
    {RH_border, 4},  // brdrl
    {RH_parval, 2},  // level
    {RH_genlist, 0},  // INDEX
    {RH_cellx, 0},  // cellx
    {RH_intbl, 0},  // intbl
    {RH_doc, 19},  // ftncn
    {RH_doc, 3},  // margr
    {RH_charflag, 5},  // scaps
    {RH_doc, 4},  // margt
    {RH_border, 8},  // brdrr
    {RH_brstyle, 1},  // brdrs
    {RH_href, 0},  // phmrg
    {RH_border, 1},  // brdrt
    {RH_expnd, 0},  // expnd
    {RH_sec, 16},  // linex
    {RH_nothing, 0},  // #59579
    {RH_brdrw, 0},  // brdrw
    {RH_infoitem, 0},  // title TITLE
    {RH_nothing, 0},  // #60351
    {RH_notepos, 32},  // ftntj
    {RH_tabkind, 16},  // tldot
    {RH_sec, 19},  // colsx
    {RH_vref, 0},  // pvmrg
    {RH_parflag, 16},  // pagebb
    {RH_skipgroup, 0},  // PRINT
    {RH_halign, 2},  // posxc
    {RH_valign, 3},  // posyb
    {RH_skipgroup, 0},  // QUOTE
    {RH_valign, 2},  // posyc
    {RH_trowd, 0},  // trowd
    {RH_doc, 9},  // deftab
    {RH_halign, 4},  // posxi
    {RH_headfoot, 0},  // header
    {RH_chdate, 0},  // chdate
    {RH_halign, 0},  // posxl
    {RH_notepos, 16},  // enddoc
    {RH_nothing, 0},  // #64485
    {RH_halign, 8},  // posxo
    {RH_objemb, 0},  // objemb
    {RH_brstyle, 2},  // brdrdb
    {RH_pgnstyle, 1},  // pgndec
    {RH_halign, 1},  // posxr
    {RH_special, 6},  // emdash
    {RH_special, 5},  // endash
    {RH_brdrcf, 0},  // brdrcf
    {RH_valign, 1},  // posyt
    {RH_sbk, 8},  // sbkodd
    {RH_object, 0},  // object
    {RH_chdate, 1},  // chtime
    {RH_nothing, 0},  // #67479
    {RH_nothing, 0},  // #67674
    {RH_chftn, 0},  // #67813
    {RH_mergecmd, 96},  // FILLIN
    {RH_sbk, 1},  // sbkcol
    {RH_doc, 1},  // paperh
    {RH_doc, 14},  // revbar
    {RH_parflag, 32},  // noline
    {RH_brstyle, 3},  // brdrsh
    {RH_skipgroup, 0},  // SKIPIF
    {RH_objnodata, 0},  // objsub
    {RH_rowval, 0},  // trgaph
    {RH_brstyle, 5},  // brdrth
    {RH_special, 0},  // bullet
    {RH_nothing, 0},  // #70485
    {RH_pattern, 3000},  // bgvert
    {RH_pattern, 3000},  // bgbdiag
    {RH_nothing, 0},  // #71421
    {RH_page, 0},  // column
    {RH_skipgroup, 0},  // NEXTIF
    {RH_vertalign, 1},  // vertal
    {RH_pattern, 3000},  // bgfdiag
    {RH_headfoot, 4},  // footer
    {RH_doc, 0},  // paperw
    {RH_skipgroup, 0},  // ftnsep
    {RH_ulnone, 0},  // ulnone
    {RH_rowval, 2},  // trleft
    {RH_infodate, 1},  // buptim
    {RH_charflag, 2},  // strike
    {RH_infoitem, 2},  // author AUTHOR
    {RH_symbol, 0},  // SYMBOL
    {RH_nothing, 0},  // #73377
    {RH_infodate, 1},  // revtim
    {RH_nowrap, 0},  // nowrap
    {RH_sec, 3},  // pghsxn
    {RH_tabkind, 32},  // tlhyph
    {RH_headfoot, 3},  // headerf
    {RH_special, 1},  // lquote
    {RH_import, 0},  // IMPORT
    {RH_doc, 7},  // gutter
    {RH_skipgroup, 0},  // REVNUM
    {RH_result, 0},  // result
    {RH_headfoot, 1},  // headerl
    {RH_valign, 0},  // posyil
    {RH_special, 2},  // rquote
    {RH_objdata, 0},  // objdata
    {RH_charflag, 2},  // deleted
    {RH_doc, 6},  // facingp
    {RH_clcolour, 1},  // clcbpat
    {RH_skipgroup, 0},  // PAGEREF
    {RH_nothing, 0},  // #76560
    {RH_headfoot, 2},  // headerr
    {RH_clbrdr, 1},  // clbrdrb
    {RH_bookmark, 4},  // bkmkend
    {RH_objname, 0},  // objname
    {RH_sec, 2},  // pgwsxn
    {RH_sbk, 2},  // sbkpage
    {RH_clcolour, 0},  // clcfpat
    {RH_shading, 0},  // shading
    {RH_nothing, 0},  // #77547
    {RH_border, 4},  // brdrbar
    {RH_macpict, 0},  // macpict
    {RH_infoitem, 5},  // doccomm
    {RH_shading, 0},  // clshdng
    {RH_sec, 13},  // headery
    {RH_include, 0},  // INCLUDE
    {RH_skipgroup, 0},  // keycode
    {RH_clbrdr, 2},  // clbrdrl
    {RH_infodate, 0},  // creatim
    {RH_dde, 1},  // DDEAUTO
    {RH_sec, 15},  // linemod
    {RH_pgnstyle, 32},  // #79447
    {RH_pgnstyle, 64},  // #79642
    {RH_objtime, 0},  // objtime
    {RH_pgnstyle, 64},  // #79839
    {RH_skipgroup, 0},  // #79844
    {RH_pgnstyle, 64},  // #80038
    {RH_clbrdr, 3},  // clbrdrr
    {RH_par, 0},  // #80319
    {RH_clbrdr, 0},  // clbrdrt
    {RH_sbk, 4},  // sbkeven
    {RH_nothing, 0},  // #80770
    {RH_sbk, 0},  // sbknone
    {RH_infoitem, 1},  // subject SUBJECT
    {RH_brstyle, 4},  // brdrdot
    {RH_vertalign, 2},  // vertalc
    {RH_revised, 0},  // revised
    {RH_pgnstyle, 4},  // pgnlcrm
    {RH_infoitem, 5},  // comment
    {RH_skipgroup, 0},  // ftnsepc
    {RH_pattern, 3000},  // bgcross
    {RH_chpgn, 0},  // #81864
    {RH_fldinst, 0},  // fldinst
    {RH_chpgn, 0},  // #82059
    {RH_pichdr, 1},  // wbitmap
    {RH_headfoot, 7},  // footerf
    {RH_pattern, 3000},  // bghoriz
    {RH_chpgn, 0},  // #82256
    {RH_chpgn, 0},  // #82455
    {RH_border, 2},  // brdrbtw
    {RH_vertalign, 4},  // vertalj
    {RH_titlepg, 0},  // titlepg
    {RH_fonttbl, 0},  // fonttbl
    {RH_headfoot, 5},  // footerl
    {RH_fldrslt, 0},  // fldrslt
    {RH_pgnstyle, 2},  // pgnucrm
    {RH_headfoot, 6},  // footerr
    {RH_infodate, 1},  // printim
    {RH_vertalign, 0},  // vertalt
    {RH_headfoot, 8},  // #85623
    {RH_objnodata, 0},  // objicemb
    {RH_sec, 14},  // footery
    {RH_paranum, 1},  // AUTONUM
    {RH_framed, 0},  // #86794
    {RH_skipgroup, 0},  // FILENAME
    {RH_doc, 13},  // revprop
    {RH_nothing, 0},  // #87871
    {RH_skipgroup, 0},  // objalias
    {RH_pichdr, 5},  // pichgoal
    {RH_footnote, 0},  // #88504
    {RH_sec, 21},  // endnhere
    {RH_skipgroup, 0},  // MERGEREC
    {RH_skipgroup, 0},  // SAVEDATE
    {RH_brstyle, 1},  // brdrhair
    {RH_skipgroup, 0},  // objclass
    {RH_pichdr, 10},  // piccropb
    {RH_skipgroup, 0},  // EDITTIME
    {RH_pichdr, 4},  // picwgoal
    {RH_pattern, 6000},  // bgdcross
    {RH_pattern, 6000},  // bgdkvert
    {RH_clpattern, 10},  // clbgvert
    {RH_skipgroup, 0},  // #92308
    {RH_pattern, 6000},  // bgdkbdiag
    {RH_clpattern, 12},  // clbgbdiag
    {RH_sec, 10},  // #92492
    {RH_nothing, 0},  // chftnsep
    {RH_linemode, 4},  // linecont
    {RH_pichdr, 11},  // piccropl
    {RH_skipgroup, 0},  // TEMPLATE template
    {RH_pattern, 6000},  // bgdkfdiag
    {RH_clpattern, 14},  // clbgfdiag
    {RH_notepos, 8},  // endnotes
    {RH_skipgroup, 0},  // NUMPAGES
    {RH_colortbl, 0},  // colortbl
    {RH_skipgroup, 0},  // NUMCHARS
    {RH_pichdr, 12},  // piccropr
    {RH_sec, 7},  // margbsxn
    {RH_pichdr, 9},  // piccropt
    {RH_pgnstyle, 16},  // pgnlcltr
    {RH_skipgroup, 0},  // COMMENTS
    {RH_doc, 15},  // #95458
    {RH_footnote, 0},  // #95669
    {RH_infoitem, 3},  // operator
    {RH_sec, 4},  // marglsxn
    {RH_footnote, 0},  // footnote
    {RH_skipgroup, 0},  // STYLEREF
    {RH_pgnstyle, 8},  // pgnucltr
    {RH_sec, 5},  // margrsxn
    {RH_pichdr, 8},  // picscaled
    {RH_doc, 17},  // pgnstart
    {RH_sec, 6},  // margtsxn
    {RH_skipgroup, 0},  // GLOSSARY
    {RH_doc, 8},  // landscape
    {RH_doc, 15},  // ftnstart
    {RH_nothing, 0},  // #98597
    {RH_infoitem, 4},  // keywords KEYWORDS
    {RH_clpattern, 8},  // clbgdkhor
    {RH_frame, 3},  // dxfrtext
    {RH_doc, 11},  // hyphhotz
    {RH_linemode, 2},  // lineppage
    {RH_skipgroup, 0},  // NUMWORDS
    {RH_frame, 3},  // dfrmtxtx
    {RH_pichdr, 6},  // picscalex
    {RH_pichdr, 7},  // picscaley
    {RH_nothing, 0},  // chftnsepc
    {RH_pichdr, 0},  // wmetafile
    {RH_pattern, 6000},  // bgdkcross
    {RH_clpattern, 4},  // clbgcross
    {RH_pattern, 6000},  // bgdkhoriz
    {RH_clpattern, 8},  // clbghoriz
    {RH_pichdr, 14},  // wbmplanes
    {RH_skipgroup, 0},  // PRINTDATE
    {RH_special, 3},  // ldblquote
    {RH_special, 4},  // rdblquote
    {RH_bookmark, 2},  // bkmkstart
    {RH_skipgroup, 0},  // #107233
    {RH_doc, 18},  // linestart
    {RH_footnote, 0},  // #107816
    {RH_sec, 9},  // lndscpsxn
    {RH_skipgroup, 0},  // CREATEDATE
    {RH_mergecmd, 54},  // MERGEFIELD
    {RH_doc, 10},  // widowctrl
    {RH_doc, 15},  // #109738
    {RH_doc, 12},  // revisions
    {RH_sec, 0},  // pgnstarts
    {RH_sec, 20},  // linebetcol
    {RH_pattern, 6000},  // bgdkdcross
    {RH_clpattern, 6},  // clbgdcross
    {RH_skipgroup, 0},  // #113584
    {RH_clpattern, 10},  // clbgdkvert
    {RH_clpattern, 12},  // clbgdkbdiag
    {RH_sec, 8},  // guttersxn
    {RH_clpattern, 14},  // clbgdkfdiag
    {RH_annotation, 0},  // annotation
    {RH_skipgroup, 0},  // #118258
    {RH_doc, 16},  // #118655
    {RH_nothing, 0},  // margmirror
    {RH_paranum, 2},  // AUTONUMLGL
    {RH_sec, 17},  // linestarts
    {RH_sec, 1},  // pgnrestart
    {RH_stylesheet, 0},  // stylesheet
    {RH_doc, 16},  // ftnrestart
    {RH_skipgroup, 0},  // #122238
    {RH_skipgroup, 0},  // GOTOBUTTON
    {RH_clpattern, 16},  // clbgdkcross
    {RH_importname, 0},  // #125698
    {RH_paranum, 0},  // AUTONUMOUT
    {RH_skipgroup, 0},  // LASTSAVEDBY
    {RH_linemode, 1},  // linerestart
    {RH_doc, 16},  // #132935
    {RH_clpattern, 16},  // clbgdkdcross
    {RH_pichdr, 13},  // wbmbitspixel
    {RH_pichdr, 15},  // wbmwidthbytes
    {RH_unknown, 0},
};

const char* const rtf_handler_names[RH_COUNT] = {
    "unknown",
    "nothing",
    "codepage",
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
    "result",
    "object",
    "objemb",
    "objnodata",
    "objname",
    "objtime",
    "objdata",
    "objsize",
};

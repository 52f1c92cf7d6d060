# neutral_sets.py - Unicode of the neutral character sets 1..14 (the WordPerfect 5.x sets, and the
# numbers and Arabic sets 13 and 14 that WordPerfect 6 characters pass into).
# Data only: gen_charmap.py reads NEUTRAL[set][number] -> code point (absent = no character).
#
# Each set is filled run by run with put(), one character per number from the number given;
# numbers not listed have no character. The positions of every character that the single-byte
# code pages reach were checked against an independent WordPerfect reader (wpd2text). Set 0
# (ASCII) and the double-byte sets are built by gen_charmap.py from iconv's tables.

NEUTRAL = {s: {} for s in range(1, 15)}
# Numbers given for the WordPerfect 6 sets: where a code point has several numbers, the numbers
# above (the WordPerfect 5.x ones) stay the first, so that mappings made before do not change.
LATER = set()


def put(set_no, start, text):
    """Give the characters of text to the numbers start, start + 1, ... of set_no."""
    for i, ch in enumerate(text):
        assert start + i not in NEUTRAL[set_no], (set_no, start + i)
        NEUTRAL[set_no][start + i] = ord(ch)


def put6(set_no, start, text):
    """put() for the WordPerfect 6 characters: numbers ranked after the others."""
    put(set_no, start, text)
    LATER.update(set_no << 8 | (start + i) for i in range(len(text)))


# Set 1: multinational. Diacritics (spacing forms where one exists), then letters in pairs.
put(1, 0, "`\u00b7\u02dc\u02c6\u0335\u0338\u00b4\u00a8\u00af\u0313\u0315\u02bc\u0326\u0314"
          "\u02da\u02d9\u02dd\u00b8\u02db\u02c7\u0337\u0305\u02d8\u00df\u0138\u0237")
put(1, 26, "ÁáÂâÄäÀàÅåÆæÇçÉéÊêËëÈèÍíÎîÏïÌìÑñÓóÔôÖöÒòÚúÛûÜüÙùŸÿ")
put(1, 76, "ÃãĐđØøÕõÝýÐðÞþĂăĀāĄąĆćČčĈĉĊċĎďĚěĖėĒēĘęǴǵĞğǦǧĢģĜĝĠġĤĥĦħ")
put(1, 130, "İıĪīĮįĨĩĲĳĴĵĶķĹĺĽľĻļĿŀŁłŃń")
put(1, 157, "ŉŇňŅņŐőŌōŒœŔŕŘřŖŗŚśŠšŞşŜŝŤťŢţŦŧŬŭŰűŪūŲųŮůŨũŴŵŶŷŹźŽžŻżŊŋ")
put(1, 226, "Ỳỳ")
put(1, 230, "ƠơƯư")

# Set 2: marks below letters and phonetic signs. Only the double low line is also a character of
# a code page; the marks are left out.
put(2, 6, "\u2017")

# Set 3: box drawing. Shades and blocks, single lines, double lines, then the mixed joints.
put(3, 0, "░▒▓█▌▀▐▄")
put(3, 8, "─│┌┐┘└├┬┤┴┼")
put(3, 19, "═║╔╗╝╚╠╦╣╩╬")
put(3, 30, "╒╕╛╘╓╖╜╙╞╥╡╨╟╤╢╧╫╪")

# Set 4: typographic symbols.
put(4, 0, "●○■•*¶§¡¿«»£¥₧ƒªº½¼¢²ⁿ®©¤¾³‛’‘‟”“–—‹›○□†‡™℠℞●◦■▪□▫‒ﬀﬃﬄﬁﬂ…")
put(4, 58, "₣₢₠₤‚„⅓⅔⅛⅜⅝⅞")
put(4, 72, "€℅℆‰№")
put(4, 78, "¹")
put(4, 86, "₩₦₨")

# Set 5: iconic symbols.
put(5, 0, "♥♦♣♠♂♀☼☺☻♪")
put(5, 11, "▬⌂‼")

# Set 6: mathematical and scientific symbols.
put(6, 0, "−±≤≥∝/∕∖÷∣⟨⟩∼≈≡∈∩∥∑∞¬→←↑↓↔↕▸◂▴▾⋅·∘∙Å°µ‾×∫∏∓∇∂′″")
put(6, 48, "ℯℓℏℑℜ℘⇄⇆⇒⇐⇑⇓⇔⇕↗↘↖↙∪⊂⊃⊆")
put(6, 95, "◊")
put(6, 99, "≠")

# Set 7: mathematical extension (parts of large operators).
put(7, 0, "⌠⌡")
put(7, 4, "√")

# Set 8: Greek, capital/small pairs in alphabetical order.
put(8, 0, "ΑαΒβ")
put(8, 5, "ϐΓγΔδΕεΖζΗηΘθΙιΚκΛλΜμΝνΞξΟοΠπΡρΣσϹ")
put(8, 39, "\u03c2")  # final sigma (the reader shows the look-alike stigma)
put(8, 40, "ΤτΥυΦφΧχΨψΩω")
put(8, 52, "άέήίϊόύϋώ")
put(8, 69, "\u037e\u0387")
put(8, 145, "ΐ")
put(8, 164, "ΰ")
put(8, 200, "ΆΈΉΊΌΎΏΪΫ")

# Set 9: Hebrew letters (finals beside their letters) and marks.
put(9, 0, "".join(chr(c) for c in range(0x05D0, 0x05EB)) + "\u05be\u05c0\u05c3")

# Set 10: Cyrillic, capital/small pairs in Russian alphabetical order.
put(10, 0, "АаБбВвГгДдЕеЁё" + "".join(chr(0x0416 + i) + chr(0x0436 + i) for i in range(26)))
# The letters of the other Cyrillic alphabets and the historic letters.
put(10, 66, "ҐґЂђЃѓЄєЅѕІіЇїЈјЉљЊњЋћЌќЎўЏџѢѣѲѳѴѵѪѫꙀꙁ")
put(10, 106, "ӀӏѦѧ")

# The further characters of sets 1..10 as an independent WordPerfect reader (wpd2text) shows
# them, one code point each; combining marks and characters beyond the basic plane are left out.
# Numbers that repeat a character above read as it; writing takes the first number.
put(1, 228, "Ďď")
put(1, 234, "ĔĕĬĭ")
put(1, 239, "ıŎŏ")
put(2, 2, "˚")
put(2, 4, "ʼ")
put(2, 8, "ĸ")
put(2, 11, "‘")
put(2, 13, "ʽ˛")
put(2, 19, "’")
put(2, 22, "ءʾ")
put(2, 26, "′‴")
put(3, 48, "╴╵╶╷╸╹╺╻╼╾╽╿┟┢┞┡┮┲┭┱┧┦┪┩┶┺┵┹╁╆┾╀╄╊┽╅╈╃╉╇")
put(4, 70, "ⓂⓅ")
put(4, 77, "—")
put(4, 79, "␉␌␍␊␤␋♼")
put(5, 10, "♬")
put(5, 14, "√↨⌐⌙◘◙↵☞☜✓☐☒☹♯♭♮☎⌚⌛℄⎵")
put(6, 47, "→")
put(6, 70, "⊇∍∅⌈⌉⌊⌋≪≫∠⊗⊕⊖⨸⊙∧∨⊻⊤⊥⌒⊢⊣□■")
put(6, 96, "◆⟦⟧")
put(6, 100, "≢∵∴∷∮ℒℭℨ℘")
put(6, 110, "⧋◇⋆‴∐≃≅≺≼≻≽∃∀⋘⋙⊎⊊⊋⊓⊔⊏⊑⋤⊐⊒⋥△▽◃▹⋈⌣⌢◯↝↩↪↣↼↽⇀⇁⇌⇋↿↾⇃⇂⇉⇇⋓⋒⋐⋑⊚⊛⊝℧∡∢◃▹▵▿∔≐≒≓≎≍⊨≘≬ʅ★≮≰≯≱≁≄≇≉⊀⋠⊁⋡⊄⊅⊈⊉")
put(6, 203, "⋢⋣∦∤≭∄∉≇ℰℱℂ")
put(6, 215, "ℕℝ≟⊾∋⋯…⋮⋱")
put(6, 230, "′″‴ℋ℘≲≳")
put(7, 2, "⎥⎽")
put(7, 6, "∑∏∐∫∮")
put(7, 25, "⎧⎨⎩⎪")
put(7, 33, "⎫⎬⎭⎪")
put(7, 61, "∪∫")
put(7, 104, "⎛⎝⎜")
put(7, 111, "⎞⎨⎟")
put(7, 118, "⎡⎣⎢")
put(7, 122, "₪")
put(7, 125, "⎤⎦⎥")
put(7, 144, "⋃⋂⊎⨄⊔⨆∧⋀∨⋁⊗⨂⊕⨁⊙⨀")
put(7, 180, "⊝")
put(7, 182, "∸")
put(7, 184, "⟦")
put(7, 191, "⟧")
put(7, 200, "↼↽")
put(7, 203, "⥬⥭⥪⥫")
put(7, 208, "⇉⇇")
put(7, 216, "↾↿⇃⇂")
put(7, 221, "⊓⨅⎡")
put(8, 4, "Β")
put(8, 61, "εϑϰϖῥϒφω")
put(8, 71, "΄¨΅῭")
put(8, 76, "῀᾽᾿ι῎῞῍῝῏῟΄")
put(8, 88, "῀᾽᾿῎῞῍῝῏῟ὰᾶᾳᾴᾷἀἄἂἆᾀᾄᾆἁἅἃἇᾁᾅᾇὲἐἔἓἑἕἓὴῆῃῄῂῇἠἤἢἦᾐᾔᾖἡἥἣἧᾑᾕᾗὶῖ")
put(8, 146, "ῒἰἴἲἶἱἵἳἷὸὀὄὂὁὅὃὺῦ")
put(8, 165, "ΰὐὔὒὖὑὕὓὗὼῶῳῴῲῷὠὤὢὦᾠᾤᾦὡὥὣὧᾡᾥᾧʹ͵ϛϝϙϡ")
put(8, 209, "ῥ")
put(9, 30, "׳״")
put(9, 48, "ﯡװױײ")
put(9, 62, "প")
put(9, 82, "Մא")
put(9, 91, "ח")
put(9, 96, "ךךךךךך")
put(9, 105, "ן")
put(10, 104, "Щщ")
put(10, 130, "Ѐѐ")
put(10, 134, "Ѝѝ")

# The characters WordPerfect 6 holds in these sets, at the numbers its reader passes them into, as
# wpd2text reads its sets: one code point each, the Hebrew points and Arabic vowel signs included,
# the combining Latin diacritics left out (set 1 holds them in spacing forms); sets 13 and 14 are the Arabic set and the Arabic script set (Persian, Urdu and other
# letters). Numbers that repeat a character read as it; writing takes the first number.
put6(2, 7, "_")
put6(2, 20, "ˏʽ")
put6(2, 28, "ː")
put6(2, 30, "ˑ")
put6(2, 39, "ˈ")
put6(2, 42, "˒˓")
put6(2, 45, "ˌˉˊˋˍˎ")
put6(2, 53, "ʰʶɐɑɒɓʙɔɕʗɖɗɘəɚɛɜɝʚɞɟɸɡɠɢʛɣɤɥɦɧʜɨɪɩʝʞɫɬɭʟɮʎɯɰɱɲɳɴɶɷʠɹɺɻɼɽɾɿʀʁʂʃʄʅʆʇʈɵʉʊʌʋʍχʏʐʑʒʓʔʕʖʡʢʘʣʤʥʦʧʨ")
put6(4, 57, "$")
put6(5, 35, "✃✄☎✆✇✈✉☛✁✌✍✎✏✐✑✒✂✔✕✖✗✘✙✚✛✜✝✞✟✠✡✢✣✤✥✦✧★☆✪✫✬✭✮✯✰✱✲✳✴✵✶✷✸✹✺✻✼✽✾✿❀❁❂❃❄❅❆❇❈❉❊❋●❍■❏❐❑❒▲▼◆❖◗❘❙❚❛❜❝❞‶″")
put6(5, 133, "〈〉[]")
put6(5, 144, "←")
put6(5, 150, "⇨⇦➔")
put6(5, 158, "◖")
put6(5, 161, "❡❢❣❤❥❦❧♧♢♡♤➀➁➂➃➄➅➆➇➈➉❶❷❸❹❺❻❼❽❾❿➀➁➂➃➄➅➆➇➈➉➊➋➌➍➎➏➐➑➒➓➔→↔↕➘➙➚➛➜➝➞➟➠➡➢➣➤➥➦➧➨➩➪➫➬➭➮➯")
put6(5, 241, "➱➲➳➴➵➶➷➸➹➺➻➼➽➾")
put6(6, 109, "\u20dd")
put6(6, 225, "\u20e1+-=*")
put6(8, 75, "`")
put6(8, 87, "`")
put6(9, 32, "\u05b0\u05b1\u05b2\u05b3\u05b4\u05b5\u05b6\u05b7\u05b8\u05b9\u05b9\u05bb\u05bc\u05bd\u05bf\u05b7")
put6(9, 52, "\u0591\u0596")
put6(9, 55, "\u05a4\u059a\u059b\u05a3\u05a5\u05a6\u05a7")
put6(9, 63, "\u0592\u0593\u0594\u0595\u0597\u0598\u0599\u05a8׳׳״")
put6(9, 75, "\u05a9\u05a0\u059f\u05ab\u05ac\u05af\u05c4")
put6(9, 84, "בּגּדּהּוּוֹזּ")
put6(9, 92, "טּיּכּךּ")
put6(9, 102, "לּמּנּ")
put6(9, 106, "סּפּצּקּשׂשּׂשׁשּׁתּבפײַיִללּשּ₪")
put6(10, 110, "АаЕеИиОоУуЫыЭэЮюЯяАа")
put6(10, 132, "Ёё")
put6(10, 136, "ОоУуЫыЭэЮюЯя")
put6(10, 150, "ѰѱӘәҒғЄєҖҗЄєИиІіЇїҚқӃӄҜҝҢңѺѻѠѡӮӯҮүҰұƔɣҲҳХхҺһѾѿҶҷҸҹѮѯ")
put6(10, 208, "„“აბგდევზჱთიკლმნჲოპჟრსტუჳფქღყშჩცძწჭხჴჯჰჵჶუ")
put6(13, 10, "\u064eﹷ\u064fﹹ\u0650ﹻ\u064b\u064c\u064c\u064d\u0652ﹿ\u0651ﹽﱠﳲﱡﳳﱢﳴ\u064bﱞﱞﱟ\u0653\u0670\u0654،؛؟٭١٢٣٤٥٦٧٨٩٠٢اﺎبﺑﺒﺐتﺗﺘﺖثﺛﺜﺚجﺟﺠﺞحﺣﺤﺢخﺧﺨﺦدﺪذﺬرﺮزﺯسﺳﺴﺲشﺷﺸﺶصﺻﺼﺺضﺿﻀﺾطﻃﻄﻂظﻇﻈﻆعﻋﻌﻊغﻏﻐﻎفﻓﻔﻒقﻗﻘﻖكﻛﻜﻚلﻟﻠﻞمﻣﻤﻢنﻧﻨﻦهﻫﻬﻪةﺔوﻮيﻳﻴﻲىﻰءأﺄإﺈؤﺆئﺋﺌﺊﴽﴼآﺂ")
put6(13, 172, "ﻻﻼﻷﻸﻹﻺ")
put6(13, 179, "ﻼﻵﻶ")
put6(13, 184, "ﷲــٱﭑ٪»«)(")
put6(14, 7, "\u0615")
put6(14, 16, "\u0615")
put6(14, 25, "۔")
put6(14, 28, "°")
put6(14, 30, "\u065a")
put6(14, 32, "\u065a\u0659")
put6(14, 36, "\u0654\u064cﱞ\u065a\u065a۴۴۵۶۶۷۸ٻﭔﭕﭓڀﭜﭝﭛپﭘﭙﭗٹﭨﭩﭧټټټټٿﭤﭥﭣٽٽٽٽٺﭠﭡﭟڄﭴﭵﭳڃﭸﭹﭷچﭼﭽﭻڇﮀﮁﭿڅڅڅڅځځځځڈﮉډډڌﮅڎﮇڊڊڍﮃړړڑﮍڙڙڕڕڒڒژﮋږږݛݛښښښښڠڠڠڠڤﭬﭭﭫڦﭰﭱﭯکﮐﮑﮏكﻛﻜﻚڪڪڪڪگﮔﮕﮓگﮔﮕﮓګګګګڱﮜﮝﮛڳﮘﮙﮗڵڵڵڵ")
put6(14, 186, "ں")
put6(14, 189, "ﮟڼڼڼڼڻﮢﮣﮡۆﯚ")
put6(14, 202, "ۊۊہﮨﮩﮧێێێێےﮯۑۑۑۑۀﮥ")

# Set 11: the Japanese set is built by gen_charmap.py from the double-byte table (numbers 0..93)
# and the half-width katakana (numbers 0xA1..0xDF). Set 12 is the user's own set: no characters.

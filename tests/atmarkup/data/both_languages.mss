
device x@b[bold (b) text] @@ @5 @i(it) @header(Head)Para one
Para @fnote(note) two@index(Ix)
@chapitre[Intro]rest @unknown(kept) @begin(itemize)x@end(itemize)

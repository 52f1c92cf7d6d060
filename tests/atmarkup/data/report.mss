device x
@chapter(Introduction)
This is the first paragraph with @b(bold) and @i(italic) words.

@section(Background)
More text here@fnote(A footnote text.) and a well-known term@index(term).

@begin(itemize)
@end(itemize)
@bullets(First item

Second item)

@begin(quotation)
Quoted words appear.
@end(quotation)
@header(Running head)
@center(Centred line)
Bold control text.

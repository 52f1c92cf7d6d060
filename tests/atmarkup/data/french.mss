L10,R70,T20,30
@Chapter(Start)Texte @entete(Titre) avec @e(italique) et @noteb(une note).
gras

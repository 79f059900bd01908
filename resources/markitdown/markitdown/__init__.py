"""Attached documents as Markdown: the converter the program runs as `python3 -B -m markitdown FILE`.

Word documents become sections under "# " headings, workbooks one "## Sheet: NAME" section per
sheet, slide decks one "<!-- Slide number: N -->" section per slide (its title as "# TITLE"),
PDF and web pages their text. Old Word and PowerPoint files are first converted by LibreOffice.
"""

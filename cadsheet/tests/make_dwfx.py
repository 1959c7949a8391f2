# Writes a DWFx drawing for the tests: three sheets (A3 "Floor plan", A4
# landscape "Section A", A4 "Model"), titled through the package's outline.
#   make_dwfx.py OUTPUT.dwfx
import sys, zipfile
ns = 'http://schemas.microsoft.com/xps/2005/06'
sheets = [('Floor plan', 1122.52, 1587.4), ('Section A', 1122.52, 793.7), ('Model', 793.7, 1122.52)]
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
  '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
  '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
  '<Default Extension="struct" ContentType="application/vnd.ms-package.xps-documentstructure+xml"/></Types>')
z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="R1" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocumentSequence.fdseq"/></Relationships>')
z.writestr('FixedDocumentSequence.fdseq', '<FixedDocumentSequence xmlns="%s"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/></FixedDocumentSequence>' % ns)
pages = ''.join('<PageContent Source="Pages/%d.fpage"><PageContent.LinkTargets><LinkTarget Name="S%d"/></PageContent.LinkTargets></PageContent>' % (i + 1, i + 1) for i in range(3))
z.writestr('Documents/1/FixedDocument.fdoc', '<FixedDocument xmlns="%s">%s</FixedDocument>' % (ns, pages))
z.writestr('Documents/1/_rels/FixedDocument.fdoc.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="R2" Type="http://schemas.microsoft.com/xps/2005/06/documentstructure" Target="Structure/DocStructure.struct"/></Relationships>')
entries = ''.join('<OutlineEntry OutlineLevel="1" Description="%s" OutlineTarget="../FixedDocument.fdoc#S%d"/>' % (t, i + 1) for i, (t, w, h) in enumerate(sheets))
z.writestr('Documents/1/Structure/DocStructure.struct', '<DocumentStructure xmlns="http://schemas.microsoft.com/xps/2005/06/documentstructure">'
  '<DocumentStructure.Outline><DocumentOutline xml:lang="en-US">%s</DocumentOutline></DocumentStructure.Outline></DocumentStructure>' % entries)
for i, (t, w, h) in enumerate(sheets):
  z.writestr('Documents/1/Pages/%d.fpage' % (i + 1), '<FixedPage xmlns="%s" Width="%s" Height="%s" xml:lang="en-US">'
    '<Path Data="M 40,40 L %d,40 L %d,%d Z" Fill="#FF000000"/></FixedPage>' % (ns, w, h, w - 40, w - 40, h - 40))
z.close()

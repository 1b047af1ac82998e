set gap to linefeed
tell application id "com.apple.TextEdit"
set notes to ""
try
set notes to notes & "Document: " & (name of document 1 as string) & gap
end try
try
set notes to notes & "Pages: " & ((count of pages of document 1) as string) & gap
end try
try
set notes to notes & "Spreads: " & ((count of spreads of document 1) as string) & gap
end try
if notes is "" then return "No open document."
return notes
end tell
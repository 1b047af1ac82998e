tell application id "com.apple.TextEdit"
get properties of selection
end tell
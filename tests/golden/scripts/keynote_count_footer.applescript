tell application id "com.apple.iWork.Keynote"
    if not (exists document 1) then error "No document"
    set seenCount to 0
    tell document 1
        repeat with slideRef in slides
            repeat with itemRef in text items of slideRef
                try
                    if object text of itemRef contains "Q3 \"draft\" \\ confidential" then set seenCount to seenCount + 1
                end try
            end repeat
        end repeat
    end tell
    return seenCount
end tell